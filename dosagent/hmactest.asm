; HMACTEST.COM - runs SHA-256 and HMAC-SHA256 (the very code KAGENT.COM uses, from
; sha256.inc and hmackey.inc) over the cases in VECTORS.BIN and writes one digest or tag a
; line, in hex, to TAGS.TXT.  The agent's tests write the cases and check the lines.
;
; VECTORS.BIN is a list of cases, ended by a zero byte:
;   kind (1)     "S" SHA-256 of the message, "H" HMAC-SHA256 of the message with the key
;   piece (1)    the message goes in by updates of this many bytes (0: all at once)
;   key length (2, low byte first), key, message length (2), message
;
; Exit codes: 0 done, 1 VECTORS.BIN cannot be read, 2 TAGS.TXT cannot be written.
;
; Build: nasm -f bin -o HMACTEST.COM hmactest.asm

        cpu     386
        org     100h

MAX_VECTORS     equ     40000

        push    cs
        pop     gs
        cld
        mov     dx, name_vectors
        mov     ax, 3D00h
        int     21h
        jc      .no_vectors
        mov     bx, ax
        mov     dx, vectors
        mov     cx, MAX_VECTORS
        mov     ah, 3Fh
        int     21h
        jc      .no_vectors
        mov     si, vectors
        add     si, ax
        mov     byte [si], 0            ; a list cut short still ends
        mov     ah, 3Eh
        int     21h

        mov     dx, name_tags
        xor     cx, cx
        mov     ah, 3Ch
        int     21h
        jc      .no_tags
        mov     [tags_handle], ax

        mov     si, vectors
.case:
        lodsb
        or      al, al
        jz      .done
        mov     [kind], al
        lodsb
        mov     [piece], al
        lodsw
        mov     [key_at], si
        mov     [key_length], ax
        add     si, ax
        lodsw
        mov     [message_at], si
        mov     [message_length], ax
        add     si, ax
        mov     [next_case], si

        cmp     byte [kind], 'H'
        jne     .hash
        mov     si, [key_at]
        mov     cx, [key_length]
        call    hmac_set_key
        call    hmac_start
        jmp     .feed_start
.hash:
        call    sha_init
.feed_start:
        mov     si, [message_at]
        mov     dx, [message_length]
.feed:
        or      dx, dx
        jz      .finish
        movzx   cx, byte [piece]
        jcxz    .rest
        cmp     cx, dx
        jbe     .update
.rest:
        mov     cx, dx
.update:
        sub     dx, cx
        push    dx
        call    sha_update
        pop     dx
        jmp     .feed
.finish:
        mov     di, digest
        cmp     byte [kind], 'H'
        jne     .hash_end
        call    hmac_finish
        jmp     .write
.hash_end:
        call    sha_final
.write:
        mov     si, digest
        mov     di, line
        mov     cx, 32
.hex:
        lodsb
        mov     ah, al
        shr     al, 4
        call    hex_digit
        mov     al, ah
        call    hex_digit
        loop    .hex
        mov     bx, [tags_handle]
        mov     dx, line
        mov     cx, 66
        mov     ah, 40h
        int     21h
        mov     si, [next_case]
        jmp     .case

.done:
        mov     bx, [tags_handle]
        mov     ah, 3Eh
        int     21h
        mov     ax, 4C00h
        int     21h
.no_vectors:
        mov     ax, 4C01h
        int     21h
.no_tags:
        mov     ax, 4C02h
        int     21h

hex_digit:
        and     al, 0Fh
        add     al, '0'
        cmp     al, '9'
        jbe     .store
        add     al, 'a' - '0' - 10
.store:
        stosb
        ret

%include "sha256.inc"
%include "hmackey.inc"

name_vectors    db      'VECTORS.BIN', 0
name_tags       db      'TAGS.TXT', 0
tags_handle     dw      0
kind            db      0
piece           db      0
key_at          dw      0
key_length      dw      0
message_at      dw      0
message_length  dw      0
next_case       dw      0
digest          times 32 db 0
line            times 64 db 0
                db      13, 10
vectors:
