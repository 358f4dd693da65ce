; CRYPTEST.COM - runs X25519, ChaCha20, Poly1305, ChaCha20-Poly1305, HMAC-SHA256, HMAC_DRBG
; and the responder's side of a Noise XX handshake (the very code KAGENT.COM uses, from
; x25519.inc, chacha20.inc, poly1305.inc, aead.inc, sha256.inc, hmackey.inc, random.inc and
; noise.inc) over the cases
; in VECTORS.BIN and writes one result a line, in hex, to RESULTS.TXT.  The agent's tests
; write the cases and check the lines; its benchmark times them.
;
; VECTORS.BIN is a list of cases, ended by a zero byte.  A case is its kind (1 byte) and
; four fields, each a length (2 bytes, low byte first) and that many bytes:
;   "X"  X25519: scalar, u-coordinate, -, -                   the 32-byte result
;   "B"  X25519 of the base point: scalar, -, -, -            the public key
;   "I"  the RFC 7748 iteration from k = u = 9: count (2), -, -, -       k at the end
;   "C"  ChaCha20: key, nonce, block counter (4), message     the message XOR keystream
;   "P"  Poly1305: key, piece (1: the update size, 0 = all at once), -, message   the tag
;   "E"  AEAD seal: key, nonce, additional data, plaintext    ciphertext and tag
;   "D"  AEAD open, in place: key, nonce, additional data, ciphertext and tag
;                                                             the plaintext, or "-"
;   "H"  HMAC-SHA256: key, -, -, message                     the tag
;   "G"  HMAC_DRBG: seed material, additional input 1, additional input 2, count (2)
;        instantiates, generates count bytes twice (with each additional input in turn)
;                                                             the second count bytes
;   "N"  Noise_XX_25519_ChaChaPoly_SHA256, the responder: prologue, the responder's
;        static and ephemeral secrets (32 each) then the payload of message 2, message 1,
;        message 3                                            message 2, the payload of
;        message 3, the initiator's static key, the handshake hash and the two keys of
;        Split; "-" when message 3 does not read
;   "T"  times the next case: count (2), -, -, -   runs it that many times, then writes
;        the BIOS timer ticks that took (8 hex digits) and the case's own line
;   anything else                                             an empty line
;
; Exit codes: 0 done, 1 VECTORS.BIN cannot be read, 2 RESULTS.TXT cannot be written.
;
; Build: nasm -f bin -o CRYPTEST.COM cryptest.asm

        cpu     386
        org     100h

MAX_VECTORS     equ     36000
MAX_OUTPUT      equ     1024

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

        mov     dx, name_results
        xor     cx, cx
        mov     ah, 3Ch
        int     21h
        jc      .no_results
        mov     [results_handle], ax

        mov     si, vectors
.case:
        cmp     byte [si], 'T'
        je      .timed
        call    run_case
        jz      .done
        push    si
        call    write_output
        pop     si
        jmp     .case
.timed:
        call    read_case
        mov     bx, [field_at]
        mov     ax, [bx]
        mov     [repeats], ax
        call    ticks
        mov     [started], eax
.again:
        push    si
        call    run_case
        pop     bx
        dec     word [repeats]
        jz      .timed_end
        mov     si, bx
        jmp     .again
.timed_end:
        push    si
        call    ticks
        sub     eax, [started]
        mov     di, tick_count
        mov     cx, 4
.tick_byte:                             ; high byte first: the count reads as a number
        rol     eax, 8
        mov     [di], al
        inc     di
        loop    .tick_byte
        mov     si, tick_count
        mov     cx, 4
        call    write_line
        call    write_output
        pop     si
        jmp     .case

.done:
        mov     bx, [results_handle]
        mov     ah, 3Eh
        int     21h
        mov     ax, 4C00h
        int     21h
.no_vectors:
        mov     ax, 4C01h
        int     21h
.no_results:
        mov     ax, 4C02h
        int     21h

; The BIOS tick count (0040:006C) in EAX.
ticks:
        push    fs
        mov     ax, 40h
        mov     fs, ax
        cli
        mov     eax, [fs:6Ch]
        sti
        pop     fs
        ret

; Reads the case at SI: kind, and the four fields' places and lengths; SI after it.
read_case:
        lodsb
        mov     [kind], al
        mov     di, field_at
        mov     cx, 4
.field:
        lodsw
        mov     [di + 8], ax            ; field_length
        mov     [di], si                ; field_at
        add     si, ax
        add     di, 2
        loop    .field
        ret

; Runs the case at SI into output; SI after it.  ZF set at the end of the list.
run_case:
        cmp     byte [si], 0
        je      .end
        call    read_case
        push    si
        mov     al, [kind]
        cmp     al, 'X'
        je      .x25519
        cmp     al, 'B'
        je      .base
        cmp     al, 'I'
        je      .iterate
        cmp     al, 'C'
        je      .chacha
        cmp     al, 'P'
        je      .poly
        cmp     al, 'E'
        je      .seal
        cmp     al, 'D'
        je      .open
        cmp     al, 'H'
        je      .hmac
        cmp     al, 'G'
        je      .drbg
        cmp     al, 'N'
        je      .noise
        mov     word [output_length], 0
        jmp     .ran
.x25519:
        mov     si, [field_at]
        mov     bx, [field_at + 2]
        mov     di, output
        call    x25519
        mov     word [output_length], 32
        jmp     .ran
.base:
        mov     si, [field_at]
        mov     di, output
        call    x25519_base
        mov     word [output_length], 32
        jmp     .ran
.iterate:
        mov     bx, [field_at]
        mov     cx, [bx]
        mov     di, iterate_k
        xor     eax, eax
        push    cx
        mov     cx, 16
        rep     stosd                   ; iterate_k, iterate_u
        pop     cx
        mov     byte [iterate_k], 9
        mov     byte [iterate_u], 9
.step:
        push    cx
        mov     si, iterate_k
        mov     bx, iterate_u
        mov     di, output
        call    x25519
        mov     si, iterate_k
        mov     di, iterate_u
        mov     cx, 8
        rep     movsd
        mov     si, output
        mov     di, iterate_k
        mov     cx, 8
        rep     movsd
        pop     cx
        loop    .step
        mov     word [output_length], 32
        jmp     .ran
.chacha:
        mov     si, [field_at]
        mov     bx, [field_at + 2]
        mov     di, [field_at + 4]
        mov     eax, [di]
        call    chacha_start
        mov     si, [field_at + 6]
        mov     cx, [field_length + 6]
        mov     [output_length], cx
        mov     di, output
        call    chacha_xor
        call    chacha_wipe
        jmp     .ran
.poly:
        mov     si, [field_at]
        call    poly_init
        mov     bx, [field_at + 2]
        movzx   ax, byte [bx]
        mov     [piece], ax
        mov     si, [field_at + 6]
        mov     dx, [field_length + 6]
.piece:
        mov     cx, [piece]
        jcxz    .rest
        cmp     cx, dx
        jbe     .update
.rest:
        mov     cx, dx
.update:
        sub     dx, cx
        push    dx
        call    poly_update
        pop     dx
        or      dx, dx
        jnz     .piece
        mov     di, output
        call    poly_final
        mov     word [output_length], 16
        jmp     .ran
.seal:
        call    aead_fields
        mov     si, [field_at + 6]
        mov     cx, [field_length + 6]
        mov     ax, cx
        add     ax, 16
        mov     [output_length], ax
        mov     di, output
        call    aead_seal
        jmp     .ran
.open:
        call    aead_fields
        mov     si, [field_at + 6]
        mov     cx, [field_length + 6]
        mov     di, output
        rep     movsb
        mov     cx, [field_length + 6]
        sub     cx, 16
        mov     [output_length], cx
        mov     si, output
        mov     di, output
        call    aead_open
        jnc     .ran
        mov     word [output_length], 0FFFFh    ; refused
        jmp     .ran
.hmac:
        mov     si, [field_at]
        mov     cx, [field_length]
        call    hmac_set_key
        call    hmac_start
        mov     si, [field_at + 6]
        mov     cx, [field_length + 6]
        call    sha_update
        mov     di, output
        call    hmac_finish
        mov     word [output_length], 32
.drbg:
        mov     si, [field_at]
        mov     cx, [field_length]
        call    drbg_instantiate
        mov     bx, [field_at + 2]
        mov     dx, [field_length + 2]
        call    .drbg_generate
        mov     bx, [field_at + 4]
        mov     dx, [field_length + 4]
        call    .drbg_generate
        jmp     .ran
.drbg_generate:
        mov     si, [field_at + 6]
        mov     cx, [si]
        mov     [output_length], cx
        mov     di, output
        jmp     drbg_generate
.noise:
        call    noise_responder
        jmp     .ran
.ran:
        pop     si
        or      si, si                  ; ZF clear
        ret
.end:
        xor     ax, ax                  ; ZF set
        ret

; The responder's side of XX over the "N" case's fields, into output.
noise_responder:
        mov     si, [field_at + 2]
        mov     di, n_static
        mov     cx, 64 / 4
        rep     movsd                           ; n_static, n_ephemeral
        mov     si, [field_at]
        mov     cx, [field_length]
        call    ns_init
        ; -> e (and message 1's payload, in the clear)
        mov     si, [field_at + 4]
        mov     di, n_remote_e
        mov     cx, 32 / 4
        rep     movsd
        mov     si, n_remote_e
        mov     cx, 32
        call    ns_mix_hash
        mov     si, [field_at + 4]
        add     si, 32
        mov     cx, [field_length + 4]
        sub     cx, 32
        mov     di, n_scratch
        call    ns_decrypt_and_hash
        ; <- e, ee, s, es, and message 2's payload
        mov     si, n_ephemeral
        mov     di, output
        call    x25519_base
        mov     si, output
        mov     cx, 32
        call    ns_mix_hash
        mov     si, n_ephemeral
        mov     bx, n_remote_e
        call    n_mix_dh
        mov     si, n_static
        mov     di, n_scratch
        call    x25519_base
        mov     si, n_scratch
        mov     cx, 32
        mov     di, output + 32
        call    ns_encrypt_and_hash
        mov     si, n_static
        mov     bx, n_remote_e
        call    n_mix_dh
        mov     si, [field_at + 2]
        add     si, 64
        mov     cx, [field_length + 2]
        sub     cx, 64
        mov     di, output + 80
        push    cx
        call    ns_encrypt_and_hash
        pop     di
        add     di, output + 96                 ; past message 2
        ; -> s, se, and message 3's payload
        push    di
        mov     si, [field_at + 6]
        mov     cx, 48
        mov     di, n_remote_s
        call    ns_decrypt_and_hash
        pop     di
        jc      .refused
        push    di
        mov     si, n_ephemeral
        mov     bx, n_remote_s
        call    n_mix_dh
        pop     di
        mov     si, [field_at + 6]
        add     si, 48
        mov     cx, [field_length + 6]
        sub     cx, 48
        push    cx
        push    di
        call    ns_decrypt_and_hash
        pop     di
        pop     cx
        jc      .refused
        sub     cx, 16
        add     di, cx
        push    di
        call    ns_split
        pop     di
        mov     si, n_remote_s
        mov     cx, 32 / 4
        rep     movsd
        mov     si, ns_h
        mov     cx, 32 / 4
        rep     movsd
        mov     si, ns_out1
        mov     cx, 64 / 4
        rep     movsd
        sub     di, output
        mov     [output_length], di
        jmp     ns_wipe
.refused:
        mov     word [output_length], 0FFFFh
        jmp     ns_wipe

; MixKey(DH(the secret at SI, the public key at BX)).
n_mix_dh:
        mov     di, n_scratch
        call    x25519
        mov     si, n_scratch
        jmp     ns_mix_key

aead_fields:
        mov     ax, [field_at]
        mov     [aead_key], ax
        mov     si, [field_at + 2]
        mov     di, aead_nonce
        mov     cx, 12
        rep     movsb
        mov     ax, [field_at + 4]
        mov     [aead_ad], ax
        mov     ax, [field_length + 4]
        mov     [aead_ad_length], ax
        ret

; Writes output_length bytes of output as a hex line.
write_output:
        mov     si, output
        mov     cx, [output_length]
; Writes CX bytes from SI as a hex line; CX = 0FFFFh writes "-".
write_line:
        mov     di, line
        cmp     cx, 0FFFFh
        jne     .hex_start
        mov     al, '-'
        stosb
        jmp     .end_line
.hex_start:
        jcxz    .end_line
.hex:
        lodsb
        mov     ah, al
        shr     al, 4
        call    hex_digit
        mov     al, ah
        call    hex_digit
        loop    .hex
.end_line:
        mov     ax, 0A0Dh
        stosw
        mov     cx, di
        sub     cx, line
        mov     bx, [results_handle]
        mov     dx, line
        mov     ah, 40h
        int     21h
        ret

hex_digit:
        and     al, 0Fh
        add     al, '0'
        cmp     al, '9'
        jbe     .store
        add     al, 'a' - '0' - 10
.store:
        stosb
        ret

%include "x25519.inc"
%include "chacha20.inc"
%include "poly1305.inc"
%include "aead.inc"
%include "sha256.inc"
%include "hmackey.inc"
%include "noise.inc"
%include "random.inc"

name_vectors    db      'VECTORS.BIN', 0
name_results    db      'RESULTS.TXT', 0
results_handle  dw      0
kind            db      0
field_at        times 4 dw 0
field_length    times 4 dw 0
piece           dw      0
repeats         dw      0
started         dd      0
output_length   dw      0
tick_count      times 4 db 0
n_static        times 32 db 0                   ; n_ephemeral follows
n_ephemeral     times 32 db 0
n_remote_e      times 32 db 0
n_remote_s      times 32 db 0
n_scratch       times 64 db 0
iterate_k       times 32 db 0
iterate_u       times 32 db 0
output          times MAX_OUTPUT db 0
line            times 2 * MAX_OUTPUT + 2 db 0
vectors:
