; MCBS.COM - lists DOS's memory blocks, for the tests that check what KAGENT owns and lets be
; read.  The first line gives the segment of the loaded KAGENT (the segment its installation
; check answers with, its PSP), or NONE; then one line for each memory control block in the
; chain, in hex: the MCB's own segment, its owner (the PSP of the program it belongs to,
; 0000 when free) and its size in paragraphs, the MCB not counted; END last, once the whole
; list is out:
;
;   AGENT 0192
;   MCB 0191 OWNER 0192 SIZE 0079
;   ...
;   END
;
; Build: nasm -f bin -o MCBS.COM mcbs.asm

        cpu     8086
        org     100h

MUX_ID          equ     0D7h            ; KAGENT's INT 2Fh multiplex id
MAX_BLOCKS      equ     200             ; a chain longer than this is broken

        mov     ax, MUX_ID * 256
        int     2Fh
        mov     dx, msg_no_agent
        cmp     al, 0FFh
        jne     .print_agent
        mov     ax, es
        mov     di, agent_segment
        call    hex_word
        mov     dx, msg_agent
.print_agent:
        mov     ah, 09h
        int     21h

        mov     ah, 52h                 ; DOS's list of lists: the first MCB is at ES:BX-2
        int     21h
        mov     ax, [es:bx - 2]
        mov     cx, MAX_BLOCKS
.block:
        mov     es, ax
        mov     di, line_mcb
        call    hex_word
        mov     ax, [es:1]
        mov     di, line_owner
        call    hex_word
        mov     ax, [es:3]
        mov     di, line_size
        call    hex_word
        mov     dx, line
        mov     ah, 09h
        int     21h
        cmp     byte [es:0], 'M'        ; 'Z' ends the chain, anything else breaks it
        jne     .done
        mov     ax, es
        add     ax, [es:3]
        inc     ax
        loop    .block
.done:
        mov     dx, msg_end
        mov     ah, 09h
        int     21h
        mov     ax, 4C00h
        int     21h

; Writes AX as four hex digits to DS:DI.
hex_word:
        push    cx
        mov     cx, 4
.digit:
        push    cx
        mov     cl, 4
        rol     ax, cl
        pop     cx
        push    ax
        and     al, 0Fh
        add     al, '0'
        cmp     al, '9'
        jbe     .store
        add     al, 'A' - '0' - 10
.store:
        mov     [di], al
        inc     di
        pop     ax
        loop    .digit
        pop     cx
        ret

msg_agent       db      'AGENT '
agent_segment   db      '0000', 13, 10, '$'
msg_no_agent    db      'AGENT NONE', 13, 10, '$'
msg_end         db      'END', 13, 10, '$'
line            db      'MCB '
line_mcb        db      '0000 OWNER '
line_owner      db      '0000 SIZE '
line_size       db      '0000', 13, 10, '$'
