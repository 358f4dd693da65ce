; HOOK2F.COM - a TSR that does nothing but chain INT 2Fh, standing in for any program loaded
; after KAGENT that hooks the same vector (KAGENT /U must then refuse to unload).
;
; Build: nasm -f bin -o HOOK2F.COM hook2f.asm

        cpu     8086
        org     100h

        jmp     install

old_int2f       dd      0
int2f:
        jmp     far [cs:old_int2f]

install:
        mov     ax, 352Fh
        int     21h
        mov     [old_int2f], bx
        mov     [old_int2f + 2], es
        mov     dx, int2f
        mov     ax, 252Fh
        int     21h
        mov     dx, (install - $$ + 100h + 15) / 16
        mov     ax, 3100h
        int     21h
