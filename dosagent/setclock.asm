; SETCLOCK.COM - sets the PC's clock, so that a test can put a DOS session at a date and time
; of its choosing (a midnight a few seconds away, a leap day) without waiting for them.
;
;   SETCLOCK YYYY-MM-DD HH:MM:SS   the DOS date (INT 21h 2Bh) and the BIOS tick count
;   SETCLOCK HH:MM:SS              the BIOS tick count alone (INT 1Ah 01h)
;
; Exit code 0, or 1 when the numbers are not one of these forms or DOS refuses the date.
;
; Build: nasm -f bin -o SETCLOCK.COM setclock.asm

        cpu     386
        org     100h

        mov     si, 81h
        mov     di, numbers
        xor     bx, bx                  ; numbers read
.number:
        lodsb
        cmp     al, 13
        je      .read
        sub     al, '0'
        cmp     al, 9
        ja      .number                 ; a separator
        xor     dx, dx
.digit:
        movzx   ax, al
        imul    dx, dx, 10
        add     dx, ax
        lodsb
        sub     al, '0'
        cmp     al, 9
        jbe     .digit
        dec     si
        cmp     bx, 6
        jae     .bad
        mov     [di], dx
        add     di, 2
        inc     bx
        jmp     .number
.read:
        mov     si, numbers
        cmp     bx, 3
        je      .time
        cmp     bx, 6
        jne     .bad
        mov     cx, [si]                ; the date
        mov     dh, [si + 2]
        mov     dl, [si + 4]
        mov     ah, 2Bh
        int     21h
        or      al, al
        jnz     .bad
        add     si, 6
.time:
        movzx   eax, word [si]          ; seconds since midnight
        imul    eax, eax, 60
        movzx   ecx, word [si + 2]
        add     eax, ecx
        imul    eax, eax, 60
        movzx   ecx, word [si + 4]
        add     eax, ecx
        mov     ecx, 1193180            ; ticks: seconds x 1,193,180 / 65,536
        mul     ecx
        shrd    eax, edx, 16
        mov     dx, ax
        shr     eax, 16
        mov     cx, ax
        mov     ah, 01h
        int     1Ah
        mov     ax, 4C00h
        int     21h
.bad:
        mov     ax, 4C01h
        int     21h

numbers times 6 dw 0
