; A20ON.COM - turns the A20 gate on (fast A20, port 92h), as HIMEM does for DOS=HIGH.  With
; it on, addresses past FFFFFh reach the high memory area instead of wrapping to 0, so a
; test can tell that KAGENT's block reads wrap at 1 MiB by themselves.
;
; Build: nasm -f bin -o A20ON.COM a20on.asm

        cpu     8086
        org     100h

        in      al, 92h
        or      al, 2                   ; bit 1: A20 on
        and     al, 0FEh                ; bit 0 would reset the machine
        out     92h, al
        mov     ax, 4C00h
        int     21h
