; KWAIT.COM - waits until a file of the given name exists, then ends.  A test harness that
; drives a DOS session from outside puts KWAIT between DOS commands and creates the file
; when the session is to go on.
;
;   KWAIT NAME    ends with exit code 0 once NAME can be opened, 1 if Esc is pressed
;   KWAIT /L NAME the same, but leaves the keyboard alone: keys typed meanwhile stay in
;                 the BIOS keyboard buffer for the next program
;
; Build: nasm -f bin -o KWAIT.COM kwait.asm

        cpu     8086
        org     100h

        ; Turn the command tail into an ASCIIZ name.
        mov     si, 81h
.skip:
        lodsb
        cmp     al, ' '
        je      .skip
        dec     si
        mov     ax, [si]                ; "/L " first?
        or      ah, 20h
        cmp     ax, 'l' * 256 + '/'
        jne     .name
        cmp     byte [si + 2], ' '
        jne     .name
        mov     byte [leave_keys], 1
        add     si, 3
        jmp     .skip
.name:
        mov     dx, si                  ; DX = the name
.find_end:
        lodsb
        cmp     al, ' '
        ja      .find_end
        mov     byte [si - 1], 0
        lea     ax, [si - 1]            ; nothing given?
        cmp     ax, dx
        je      .usage

.poll:
        mov     ax, 3D00h               ; open for reading
        int     21h
        jnc     .found
        cmp     byte [leave_keys], 0
        jne     .idle
        mov     ah, 01h                 ; Esc gives up
        int     16h
        jz      .idle
        xor     ah, ah
        int     16h
        cmp     al, 27
        je      .escaped
.idle:
        sti                             ; sleep to the next timer tick
        hlt
        jmp     .poll

.found:
        mov     bx, ax
        mov     ah, 3Eh
        int     21h
        mov     ax, 4C00h
        int     21h
.escaped:
        mov     ax, 4C01h
        int     21h
.usage:
        mov     dx, msg_usage
        mov     ah, 09h
        int     21h
        mov     ax, 4C02h
        int     21h

leave_keys db 0
msg_usage db 'KWAIT [/L] NAME: waits until the file NAME exists.', 13, 10, '$'
