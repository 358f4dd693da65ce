; GFXTEST.COM - puts a DOS screen into 640x480 16-colour graphics (mode 12h) and draws a
; checkerboard of 16x16-pixel squares in white and black, so that a viewer of the screen
; (Kestro's console, through KAGENT) has a picture it can recognise and check byte by byte:
; the byte for line y, byte column x (8 pixels) of segment A000h is FFh when
; (y / 16) xor (x / 2) is odd, 00h otherwise, in all four planes.
;
;   GFXTEST [seconds]   waits for a key, or at most that many seconds (1-3600), then goes
;                       back to text mode 3
;
; Build: nasm -f bin -o GFXTEST.COM gfxtest.asm

        cpu     8086
        org     100h

        call    read_seconds            ; AX = ticks to wait, 0 = until a key
        mov     [limit], ax

        mov     ax, 0012h               ; 640x480, 16 colours
        int     10h
        mov     dx, 3C4h                ; sequencer: map mask = all four planes, so each
        mov     ax, 0F02h               ; byte written lands in every plane (colour 15)
        out     dx, ax

        mov     ax, 0A000h
        mov     es, ax
        xor     di, di
        cld
        xor     bx, bx                  ; BX = line
.line:
        xor     dx, dx                  ; DX = byte column
.column:
        mov     ax, bx
        mov     cl, 4
        shr     ax, cl                  ; line / 16
        mov     si, dx
        shr     si, 1                   ; column / 2
        xor     ax, si
        and     al, 1
        neg     al                      ; 1 -> FFh, 0 -> 00h
        stosb
        inc     dx
        cmp     dx, 80
        jb      .column
        inc     bx
        cmp     bx, 480
        jb      .line

        ; Wait for a key or the time limit, idling between timer ticks.
        push    ds
        mov     ax, 40h
        mov     ds, ax
        mov     bx, [6Ch]               ; BIOS tick count at the start
        pop     ds
.wait:
        mov     ah, 01h
        int     16h
        jnz     .key
        sti
        hlt
        cmp     word [limit], 0
        je      .wait
        push    ds
        mov     ax, 40h
        mov     ds, ax
        mov     ax, [6Ch]
        pop     ds
        sub     ax, bx
        cmp     ax, [limit]
        jb      .wait
        jmp     .done
.key:
        xor     ah, ah
        int     16h
.done:
        mov     ax, 0003h
        int     10h
        mov     ax, 4C00h
        int     21h

; Reads an optional decimal number of seconds from the command tail and turns it into BIOS
; ticks (18.2 a second).  Returns AX = 0 when there is none.
read_seconds:
        mov     si, 81h
        xor     cx, cx                  ; CX = seconds
.next:
        lodsb
        cmp     al, ' '
        je      .next
        cmp     al, '0'
        jb      .end
        cmp     al, '9'
        ja      .end
        sub     al, '0'
        xor     ah, ah
        xchg    ax, cx
        mov     dx, 10
        mul     dx
        add     cx, ax
        cmp     cx, 3600
        jbe     .next
        mov     cx, 3600
        jmp     .next
.end:
        mov     ax, cx                  ; ticks = seconds * 18 + seconds / 5
        mov     dx, 18
        mul     dx
        xchg    ax, cx
        xor     dx, dx
        mov     bx, 5
        div     bx
        add     ax, cx
        ret

limit   dw      0
