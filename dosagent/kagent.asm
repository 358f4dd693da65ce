; KAGENT.COM - Kestro's remote agent for DOS workstations (nasm, a .COM TSR).
;
; Kestro's console watches a workstation by sending it single IPX packets on socket 87E9h;
; this resident program answers them.  A request is a 30-byte IPX header and a 10-byte record:
;
;   byte 0    command: "3" status request, "1" block read, "0" reboot request
;   byte 1    "A"
;   bytes 2-3 offset, 4-5 segment, 6-7 quantity (low byte first), 8-9 zero
;
; Each status request and block read gets exactly one packet back, sent to the requester's
; network and node at the console socket 87EAh: a header and a 10-byte record that repeats the
; request's bytes 0 and 2-7, with byte 1 = the current video mode (0040:0049) and bytes 8-9 =
; the cursor column and row of page 0 (0040:0050/0051).  A block read adds the 512 bytes of
; memory from segment:offset on, sent straight from where they lie, wrapping at 1 MiB as an
; 8086 does; every byte of the agent's own memory (its memory block from the MCB on: PSP,
; code, tables, key states, buffers, stack) reads as zero, so that nothing the agent holds
; can be read through it, whatever the options and whichever form the read takes.  Reboot
; requests, anything malformed, requests that claim a broadcast or
; unset sender, and requests from stations outside the allowed prefix are dropped without
; an answer.
;
; With a station key (/S:FILE) KAGENT also takes secure sessions (auth/PROTOCOL.md): the
; station's side of a Noise_XX_25519_ChaChaPoly_SHA256 handshake with a console whose public
; key the authorised consoles file (/C:FILE) lists, then transport messages, each sealed with
; ChaCha20-Poly1305 under an explicit counter that a 128-counter window lets through once.
; Inside a session: "3" status, "1" block read (the 512 bytes sealed, our own memory still
; zeros), "0" reboot (answered, then a warm boot), "K" keys: bytes 2-3 hold the sequence
; number of the first key, bytes 6-7 the number of keys k (0-32), the data k pairs of scan
; code and character, put into the BIOS keyboard buffer as if typed (byte 4, the changes asked
; for and the Shift, Alt and Ctrl held, is not looked at: the pairs are the BIOS codes).  The agent keeps, per
; session, the next key sequence number it expects; keys before it were typed already and
; are skipped, keys after a gap wait for a resend, and keys that do not fit in a full
; keyboard buffer are left for a resend.  k = 0 asks for control and sets the expected
; number; the answer's bytes 2-3 give the next number expected.  Anything else is refused
; ("!", reason 4; 5 for a length that does not fit its command).  Sessions live in memory
; only: after a restart no recording finds one (session.inc, worker.inc, keyfile.inc).
;
; All the plain work happens in the event service routine (ESR) of the one listen ECB: IPX
; calls it when a packet has arrived; it answers, posts the listen again and returns.  The
; foreground program never notices.  A session's handshake needs X25519s that take too long
; for that: the timer interrupt runs them (worker.inc).
;
;   KAGENT [/A:prefix] [/S:file [/C:file] [/R]]
;                       load (prints the node address in the console's menu-item form);
;                       answer only stations whose node begins with the hex prefix
;                       (default 7F, as IPX over UDP makes it for 127.x.x.x), /A:* all;
;                       /S: take secure sessions with the station key in the file, made
;                       there at the first start (needs a 386, and the seed file: the
;                       name with .RND); /C: the authorised consoles, one public key line
;                       each (without it every console is refused); /R: answer no plain
;                       request
;   KAGENT /U           unload, if no program has hooked INT 2Fh (nor, with /S, INT 8 or 9)
;                       after KAGENT
;
; Exit codes: 0 done; 1 no IPX driver, or IPX not on a network; 2 already loaded, or our
; INT 2Fh id is taken; 3 IPX socket 87E9h unavailable; 4 /U but not loaded; 5 /U not
; possible now; 6 bad option; 7 a file of /S or /C cannot be used (or the seed file written).
;
; Build: nasm -f bin -o KAGENT.COM kagent.asm
;
; The code that runs without a station key uses 8086 instructions only; the sessions' code
; uses the 386's, and /S refuses an older processor.

        cpu     386
        org     100h

MUX_ID          equ     0D7h            ; our INT 2Fh multiplex id (C0h-FFh are for programs)
AGENT_SOCKET    equ     0E987h          ; 87E9h; IPX takes socket numbers high byte first,
CONSOLE_SOCKET  equ     0EA87h          ; 87EAh  so the word in memory reads 87h E9h
REQUEST_LENGTH  equ     40              ; header + record
MAX_KEYS        equ     32
TEXT_MAX        equ     8 * 61 - 1      ; a message's text: 8 lines of 60 characters
REQUEST_MAX     equ     HDR_SIZE + 16 + 10 + TEXT_MAX + 16  ; the longest session message: a message
BLOCK_SIZE      equ     512
STACK_SIZE      equ     256             ; the ESR's own stack (it runs on whatever it interrupts)

; IPX calls (BX) made through the far entry point that INT 2Fh AX=7A00h gives.
IPX_OPEN_SOCKET equ     00h
IPX_CLOSE_SOCKET equ    01h
IPX_SEND        equ     03h
IPX_LISTEN      equ     04h
IPX_CANCEL      equ     06h
IPX_ADDRESS     equ     09h

; Event control block (ECB) fields.
ECB_ESR         equ     4               ; far pointer to the ESR, 0 for none
ECB_INUSE       equ     8               ; non-zero while IPX owns the ECB
ECB_CCODE       equ     9               ; completion code, 0 = received whole
ECB_SOCKET      equ     10
ECB_IMMEDIATE   equ     28              ; node the packet came from / goes to first
ECB_FRAGCOUNT   equ     34
ECB_FRAGS       equ     36              ; fragments: offset, segment, size (6 bytes each)

; IPX header fields (multi-byte values big-endian).
HDR_LENGTH      equ     2
HDR_TYPE        equ     5
HDR_DEST        equ     6               ; network (4), node (6), socket (2)
HDR_DEST_NODE   equ     10
HDR_DEST_SOCKET equ     16
HDR_SRC         equ     18
HDR_SRC_NODE    equ     22
HDR_SRC_SOCKET  equ     28
HDR_SIZE        equ     30

; Record fields.
REC_COMMAND     equ     HDR_SIZE + 0
REC_TAG         equ     HDR_SIZE + 1    ; "A" in a request, the video mode in a reply
REC_OFFSET      equ     HDR_SIZE + 2
REC_SEGMENT     equ     HDR_SIZE + 4
REC_QUANTITY    equ     HDR_SIZE + 6
REC_CURSOR      equ     HDR_SIZE + 8    ; zero in a request, the cursor in a reply
KEY_CONTROL     equ     2               ; type_keys: the key sequence number is set

BIOS_DATA       equ     40h
KEYS_HEAD       equ     1Ah             ; the BIOS keyboard buffer: next key to read,
KEYS_TAIL       equ     1Ch             ; next free word, and the buffer's bounds
KEYS_START      equ     80h
KEYS_END        equ     82h

        jmp     install

; ======================================================================================
; Resident part.  Everything from here to resident_end stays in memory.
; ======================================================================================

signature       db      'KESTRO AGENT 1', 0
SIGNATURE_SIZE  equ     $ - signature

ipx_entry       dd      0               ; the IPX driver's far entry point
old_int2f       dd      0
closing         db      0               ; set by KAGENT /U: do not post the listen again
; The stations answered: those whose node begins with the allow_count bytes of
; allow_prefix (0 = every station).  In IPX over UDP a node is the station's IPv4 address
; and port, so the default, 7F, is 127.x.x.x: this machine, as the server sees it.
allow_count     db      1
allow_prefix    db      7Fh, 0, 0, 0, 0, 0
saved_sp        dw      0
saved_ss        dw      0
have_sessions   db      0               ; /S: secure sessions are taken
require_key     db      0               ; /R: plain requests are not
own_address     times 10 db 0           ; our network and node, from IPX at load
; The agent's own memory, which block reads never show: linear address of its first byte
; (low word, then bits 16-19) and its length, set at load before the listen is posted.
guard_start     dw      0, 0
guard_length    dw      0

; The listen ECB: one fragment holding header and record (REQUEST_MAX bytes with sessions).  A
; longer packet completes with an error code; a shorter one is caught by its length field
; or by what it leaves unwritten (see post_listen).
listen_ecb:
        dd      0                       ; link (driver's)
        dw      esr, 0                  ; ESR; its segment is filled in at load
        db      0, 0                    ; in-use flag, completion code
        dw      AGENT_SOCKET
        times 16 db 0                   ; IPX and driver workspace
        times 6 db 0                    ; immediate address
        dw      1                       ; fragment count
listen_size:
        dw      request, 0, REQUEST_LENGTH

; The send ECB: the reply header with its record, then for a block read the memory itself,
; in two pieces where the block runs past 1 MiB and goes on from 0000:0000.
send_ecb:
        dd      0
        dd      0                       ; no ESR: we only look at the in-use flag
        db      0, 0
        dw      AGENT_SOCKET
        times 16 db 0
        times 6 db 0
        dw      1                       ; fragment count: 1, 2 or 3
        dw      reply, 0, REQUEST_LENGTH
block1: dw      0, 0, BLOCK_SIZE        ; memory up to 1 MiB
block2: dw      0, 0, 0                 ; and on from 0000:0000

request         times REQUEST_MAX db 0
reply           times REQUEST_LENGTH db 0

; --------------------------------------------------------------------------------------
; ESR: called by IPX with interrupts off, ES:SI = our listen ECB, DS undefined.
; It may call IPX (send, listen) itself.  Must return with RETF on the stack it came with;
; the interrupted program's registers are saved and restored by IPX around the call.
; --------------------------------------------------------------------------------------
esr:
        mov     ax, cs
        mov     ds, ax
        mov     es, ax
        mov     [saved_ss], ss
        mov     [saved_sp], sp
        mov     ss, ax
        mov     sp, esr_stack_top
        cld

        cmp     byte [have_sessions], 0
        jne     .keyed
        call    answer_request
        jmp     .answered
.keyed:
        ; The sessions' code uses the 32-bit registers and GS, which the driver need not
        ; save for the program we interrupted.
        pushad
        push    gs
        call    answer_request
        pop     gs
        popad
.answered:
        cmp     byte [closing], 0
        jne     .return
        call    post_listen
.return:
        mov     ss, [saved_ss]
        mov     sp, [saved_sp]
        retf

; Fills the request buffer with FFh and posts the listen.  A packet shorter than its length
; field claims leaves FFh in the bytes it does not reach, and a request ends in two zeros.
post_listen:
        mov     di, request
        mov     cx, REQUEST_MAX / 2
        mov     ax, 0FFFFh
        rep     stosw
        mov     si, listen_ecb
        mov     bx, IPX_LISTEN
        call    far [ipx_entry]
        ret

; Answers the packet in the request buffer if it is a well-formed status request or block
; read from a single station.  DS = ES = CS.
answer_request:
        cmp     byte [listen_ecb + ECB_CCODE], 0        ; received whole, not too long?
        jne     .drop
        cmp     byte [request + REC_TAG], SESSION_MARKER
        jne     .plain
        cmp     byte [have_sessions], 0 ; without a station key that code is not even resident
        je      .drop
        jmp     answer_session
.plain:
        cmp     byte [require_key], 0
        jne     .drop
        cmp     word [request + HDR_LENGTH], 2800h      ; length field 0028h (big-endian)
        jne     .drop
        cmp     byte [request + REQUEST_LENGTH], 0FFh   ; and no more (with a key's longer
        jne     .drop                                   ; listen buffer)
        cmp     byte [request + REC_TAG], 'A'
        jne     .drop
        cmp     word [request + REC_CURSOR], 0          ; bytes 8-9: zero, and received
        jne     .drop
        mov     al, [request + REC_COMMAND]
        cmp     al, '3'
        je      .sender
        cmp     al, '1'
        jne     .drop                                   ; unknown, or a reboot request
.sender:
        call    check_sender
        jc      .drop
        call    build_reply
        call    send_reply
.drop:
        ret

; CF clear when the request's sender may be answered: never a broadcast sender (the reply
; would go to every station) or an unset one (in IPX over UDP a node starting with
; FFFFFFFF is a broadcast), only the stations we were told to answer, and only while the
; send ECB is free (a driver that sends in the background may still hold the last reply).
check_sender:
        mov     ax, [request + HDR_SRC_NODE]
        and     ax, [request + HDR_SRC_NODE + 2]
        inc     ax
        jz      .refuse
        mov     ax, [request + HDR_SRC_NODE]
        or      ax, [request + HDR_SRC_NODE + 2]
        or      ax, [request + HDR_SRC_NODE + 4]
        jz      .refuse
        mov     cl, [allow_count]
        xor     ch, ch
        jcxz    .allowed
        mov     si, request + HDR_SRC_NODE
        mov     di, allow_prefix
        repe    cmpsb
        jne     .refuse
.allowed:
        cmp     byte [send_ecb + ECB_INUSE], 0
        jne     .refuse
        clc
        ret
.refuse:
        stc
        ret

send_reply:
        mov     si, send_ecb
        mov     bx, IPX_SEND
        call    far [ipx_entry]
        ret

; Fills the reply header, record and fragments from the request.
build_reply:
        ; Header: to the requester's network and node, console socket, packet type 4.
        mov     si, request + HDR_SRC
        mov     di, reply + HDR_DEST
        mov     cx, 5
        rep     movsw
        mov     word [reply + HDR_DEST_SOCKET], CONSOLE_SOCKET
        mov     byte [reply + HDR_TYPE], 4
        ; First hop: where the request came from.
        mov     si, listen_ecb + ECB_IMMEDIATE
        mov     di, send_ecb + ECB_IMMEDIATE
        mov     cx, 3
        rep     movsw
        ; Record: the request's, with the video mode and cursor of page 0.
        mov     si, request + HDR_SIZE
        mov     di, reply + HDR_SIZE
        mov     cx, 5
        rep     movsw
        push    ds
        mov     ax, 40h                 ; BIOS data area
        mov     ds, ax
        mov     al, [49h]               ; video mode
        mov     bx, [50h]               ; page 0 cursor: column, row
        pop     ds
        mov     [reply + REC_TAG], al
        mov     [reply + REC_CURSOR], bx

        mov     word [send_ecb + ECB_FRAGCOUNT], 1
        cmp     byte [request + REC_COMMAND], '1'
        jne     .done
        mov     si, request + HDR_SIZE
        call    point_at_block
.done:
        ret

; Points the send's data fragments at the 512 bytes from the segment:offset of the request
; record at SI on.
; The address is brought to its linear form, wrapped at 1 MiB, and normalised to an offset
; of 0-15, so that no fragment wraps inside its segment; a block that runs past FFFFFh is
; split in two and goes on from 0000:0000.  A block that reaches the agent's own memory is
; sent from a copy with those bytes zeroed.
point_at_block:
        mov     ax, [si + 4]            ; the record's segment
        mov     dx, ax
        mov     cl, 4
        shl     ax, cl
        mov     cl, 12
        shr     dx, cl
        add     ax, [si + 2]            ; and offset
        adc     dx, 0                   ; DX:AX = segment * 16 + offset, up to 10FFEFh
        and     dx, 0Fh                 ; the wrap at 1 MiB
        push    ax
        push    dx
        mov     bx, ax
        and     bx, 0Fh                 ; normalised offset
        mov     cl, 4
        shr     ax, cl
        mov     cl, 12
        shl     dx, cl
        or      ax, dx                  ; normalised segment
        mov     [block1], bx
        mov     [block1 + 2], ax
        mov     word [send_ecb + ECB_FRAGCOUNT], 2
        mov     word [block1 + 4], BLOCK_SIZE
        cmp     ax, 10000h - BLOCK_SIZE / 16
        jb      .pointed
        ; Bytes left below 1 MiB: (10000h - segment) * 16 - offset.
        neg     ax
        mov     cl, 4
        shl     ax, cl
        sub     ax, bx
        cmp     ax, BLOCK_SIZE
        jae     .pointed
        mov     [block1 + 4], ax
        neg     ax
        add     ax, BLOCK_SIZE
        mov     [block2 + 4], ax
        xor     ax, ax                  ; and goes on from 0000:0000
        mov     [block2], ax
        mov     [block2 + 2], ax
        mov     word [send_ecb + ECB_FRAGCOUNT], 3
.pointed:
        ; E = (block - guard start) mod 1 MiB.  E below the guard's length: the block starts
        ; inside it.  Else the block reaches it only if it starts less than 512 bytes below
        ; it (E above 1 MiB - 512), through the wrap at 1 MiB or not.  The guard is shorter
        ; than 1 MiB - 512 bytes, so a block never meets it both ways.
        pop     dx
        pop     ax
        sub     ax, [guard_start]
        sbb     dx, [guard_start + 2]
        and     dx, 0Fh
        jnz     .below
        mov     cx, [guard_length]
        sub     cx, ax                  ; guarded bytes from the block's start on
        jbe     .clear
        xor     bx, bx
        jmp     shield_block
.below:
        cmp     dx, 0Fh
        jne     .clear
        cmp     ax, 10000h - BLOCK_SIZE
        jbe     .clear
        neg     ax
        mov     bx, ax                  ; the bytes before the guard, 1-511
        mov     cx, [guard_length]
        jmp     shield_block
.clear:
        ret

; Copies the block the fragments point at into the bounce buffer, zeroes the CX guarded
; bytes from byte BX on (as many of them as the block holds), and sends the copy instead.
shield_block:
        mov     ax, BLOCK_SIZE
        sub     ax, bx
        cmp     cx, ax
        jbe     .counted
        mov     cx, ax
.counted:
        push    cx
        mov     di, bounce
        mov     cx, [block1 + 4]
        xor     dx, dx
        cmp     word [send_ecb + ECB_FRAGCOUNT], 3
        jne     .copy
        mov     dx, [block2 + 4]        ; the rest, from 0000:0000
.copy:
        push    ds
        lds     si, [block1]
        rep     movsb
        xor     si, si
        mov     ds, si
        mov     cx, dx
        rep     movsb
        pop     ds
        pop     cx
        lea     di, [bounce + bx]
        xor     al, al
        rep     stosb
        mov     word [block1], bounce
        mov     [block1 + 2], cs
        mov     word [block1 + 4], BLOCK_SIZE
        mov     word [send_ecb + ECB_FRAGCOUNT], 2
        ret


; --------------------------------------------------------------------------------------
; INT 2Fh: answers our installation check (AH = MUX_ID, AL = 0) with AL = FFh and
; ES = our segment, where the caller finds the signature; passes everything else on.
; --------------------------------------------------------------------------------------
int2f:
        cmp     ah, MUX_ID
        je      .ours
        jmp     far [cs:old_int2f]
.ours:
        or      al, al
        jnz     .done
        mov     al, 0FFh
        push    cs
        pop     es
.done:
        iret

; Where a block that reaches the agent's own memory is put together.
bounce          times BLOCK_SIZE db 0

        align   2
esr_stack       times STACK_SIZE db 0
esr_stack_top:

; Without a key KAGENT keeps only what is above; the signed requests' code and data stay
; only with /K.
resident_plain_end:

; --------------------------------------------------------------------------------------
; Secure sessions (only with a station key, resident only then; 386 code).
; --------------------------------------------------------------------------------------

; Restarts the PC as Ctrl+Alt+Del does, once the answer has left (a driver that sends in
; the background gets up to a second for it).
warm_boot:
        sti
        mov     ax, BIOS_DATA
        mov     es, ax
        mov     dx, [es:6Ch]            ; BIOS tick count
.wait:
        mov     al, [send_ecb + ECB_INUSE]
        or      al, [session_ecb + ECB_INUSE]
        jz      .boot
        mov     ax, [es:6Ch]
        sub     ax, dx
        cmp     ax, 18
        jb      .wait
.boot:
        mov     word [es:72h], 1234h    ; warm: no memory test
        jmp     0FFFFh:0000h

; The keys of a key request: types those not typed yet, in order, while the keyboard buffer
; has room.  SI = the request record (bytes 2-3 the first key's sequence number F, bytes 6-7
; the number of keys), DI = the keys (scan code, character), BX = the sender's key state: the
; next sequence number expected (a word), then a flags byte (KEY_CONTROL: the number is
; set).  Keys before that number were typed already and are skipped, keys after a gap wait
; for a resend; k = 0 asks for control and sets the number.  AX = the number expected after.
type_keys:
        mov     ax, [si + 2]                    ; F
        mov     cx, [si + 6]
        test    byte [bx + 2], KEY_CONTROL
        jz      .start
        jcxz    .start                          ; asking for control again
        jmp     .expected
.start:
        mov     [bx], ax
        or      byte [bx + 2], KEY_CONTROL
.expected:
        mov     dx, [bx]
        sub     dx, ax                          ; E - F, the keys typed already
        js      .ack                            ; a gap before F: wait for the resend
        cmp     dx, cx
        jae     .ack
        sub     cx, dx
        mov     si, dx
        shl     si, 1
        add     si, di
.key:
        lodsw                                   ; scan code, character
        xchg    al, ah                          ; as the BIOS keeps them
        call    put_key
        jc      .ack
        inc     word [bx]
        loop    .key
.ack:
        mov     ax, [bx]
        ret

; Puts the key AX (character low, scan code high) at the tail of the BIOS keyboard buffer;
; CF set when it is full.
put_key:
        push    ds
        push    di
        push    dx
        mov     dx, BIOS_DATA
        mov     ds, dx
        pushf
        cli
        mov     di, [KEYS_TAIL]
        mov     dx, di
        add     dx, 2
        cmp     dx, [KEYS_END]
        jb      .inside
        mov     dx, [KEYS_START]
.inside:
        cmp     dx, [KEYS_HEAD]
        je      .full
        mov     [di], ax
        mov     [KEYS_TAIL], dx
        popf
        clc
        jmp     .done
.full:
        popf
        stc
.done:
        pop     dx
        pop     di
        pop     ds
        ret

; The send ECB of the sessions: one fragment, the whole datagram (in session.inc).
session_ecb:
        dd      0
        dd      0                       ; no ESR
        db      0, 0
        dw      AGENT_SOCKET
        times 16 db 0
        times 6 db 0
        dw      1
        dw      sreply, 0, 0

%include "sha256.inc"
%include "hmackey.inc"
%include "session.inc"
%include "worker.inc"
%include "cover.inc"
%include "command_log.inc"
%include "noise.inc"
%include "random.inc"
%include "aead.inc"
%include "chacha20.inc"
%include "poly1305.inc"
%include "x25519.inc"

resident_end:

; ======================================================================================
; Transient part: loading and unloading.  Freed when KAGENT goes resident.
; ======================================================================================

install:
        call    parse_options           ; AL = 0 load, 1 unload, 2 print the log
        push    ax
        or      al, al
        jnz     .options_done
        cmp     word [station_name], 0
        je      .options_done
        call    cpu_is_386
        mov     dx, msg_station_cpu
        mov     al, 7
        jc      exit_with_message
.options_done:
        mov     ax, 7A00h               ; IPX installation check
        int     2Fh
        cmp     al, 0FFh
        je      .have_ipx
        mov     dx, msg_no_ipx
        mov     al, 1
        jmp     exit_with_message
.have_ipx:
        mov     [ipx_entry], di
        mov     [ipx_entry + 2], es
        push    ds
        pop     es
        pop     ax
        or      al, al
        jz      load
        cmp     al, 2
        je      print_log
        jmp     unload

; --- Loading ---------------------------------------------------------------------------
load:
        call    find_resident
        cmp     al, 1
        jne     .not_loaded
        mov     dx, msg_already
        mov     al, 2
        jmp     exit_with_message
.not_loaded:
        cmp     al, 2
        jne     .free_id
        mov     dx, msg_id_taken
        mov     al, 2
        jmp     exit_with_message
.free_id:
        ; Our address: a node of zeros means IPX is not on a network yet (DOSBox before
        ; IPXNET CONNECT), and no console could reach us.
        mov     si, address
        mov     bx, IPX_ADDRESS
        call    far [ipx_entry]
        push    ds
        pop     es
        mov     ax, [address + 4]
        or      ax, [address + 6]
        or      ax, [address + 8]
        jnz     .have_node
        mov     dx, msg_no_network
        mov     al, 1
        jmp     exit_with_message
.have_node:
        mov     si, address
        mov     di, own_address
        mov     cx, 10
        rep     movsb
        cmp     word [station_name], 0
        je      .identified
        call    load_identity           ; the key files and the randomness (exits on failure)
        mov     byte [have_sessions], 1
        mov     ah, 2Ah                 ; the date at load, for the log's lines
        int     21h
        mov     [load_date], cx
        mov     [load_date + 2], dh
        mov     [load_date + 3], dl
        mov     word [listen_size + 4], REQUEST_MAX
        call    clear_registers
        call    wipe_stack
.identified:
        ; Socket 87E9h, open until closed (a short-lived one would close when we exit).
        mov     al, 0FFh
        mov     dx, AGENT_SOCKET
        mov     bx, IPX_OPEN_SOCKET
        call    far [ipx_entry]
        or      al, al
        jz      .socket_open
        mov     dx, msg_socket
        mov     al, 3
        jmp     exit_with_message
.socket_open:
        call    set_guard
        mov     [listen_ecb + ECB_ESR + 2], cs
        mov     [listen_ecb + ECB_FRAGS + 2], cs
        mov     [send_ecb + ECB_FRAGS + 2], cs
        mov     [session_ecb + ECB_FRAGS + 2], cs

        ; Hook INT 2Fh first, then listen: once the listen is posted we are live.
        mov     ax, 352Fh
        int     21h
        mov     [old_int2f], bx
        mov     [old_int2f + 2], es
        mov     dx, int2f
        mov     ax, 252Fh
        int     21h
        push    ds
        pop     es
        call    hook_worker

        call    post_listen
        or      al, al
        jz      .listening
        call    unhook_worker
        call    unhook_int2f
        mov     dx, AGENT_SOCKET
        mov     bx, IPX_CLOSE_SOCKET
        call    far [ipx_entry]
        mov     dx, msg_socket
        mov     al, 3
        jmp     exit_with_message

.listening:
        call    print_address

        ; Give back the environment and our copies of the standard handles (a redirected
        ; output file is then closed by the shell as usual), and stay.
        mov     es, [2Ch]
        mov     ah, 49h
        int     21h
        mov     word [2Ch], 0
        xor     bx, bx
.close_handle:
        mov     ah, 3Eh
        int     21h
        inc     bx
        cmp     bx, 5
        jb      .close_handle

        call    resident_paragraphs
        mov     ax, 3100h
        int     21h

; With sessions, the worker on the timer and the randomness on the keyboard.
hook_worker:
        cmp     byte [have_sessions], 0
        je      .done
        mov     ax, 3508h
        int     21h
        mov     [old_int8], bx
        mov     [old_int8 + 2], es
        mov     ax, 3509h
        int     21h
        mov     [old_int9], bx
        mov     [old_int9 + 2], es
        push    ds
        pop     es
        mov     dx, int8
        mov     ax, 2508h
        int     21h
        mov     dx, int9
        mov     ax, 2509h
        int     21h
.done:
        ret

; DX = the paragraphs that stay resident, PSP included.
resident_paragraphs:
        mov     dx, (resident_plain_end - $$ + 100h + 15) / 16
        cmp     byte [have_sessions], 0
        je      .counted
        mov     dx, (resident_end - $$ + 100h + 15) / 16
.counted:
        ret

; Sets the guard over what stays ours: the memory block from its MCB (the paragraph before
; the PSP) to the end of what stays resident.
set_guard:
        mov     ax, cs
        dec     ax
        mov     bx, ax
        mov     cl, 4
        shl     ax, cl
        mov     cl, 12
        shr     bx, cl
        mov     [guard_start], ax
        mov     [guard_start + 2], bx
        call    resident_paragraphs
        inc     dx                      ; the MCB
        mov     cl, 4
        shl     dx, cl
        mov     [guard_length], dx
        ret

; Prints the load message with our network and node (from IPX function 09h) in the form a
; menu item of the console takes: [nnnnnnnn] [xxxxxxxxxxxx].
print_address:
        push    ds
        pop     es
        mov     si, address
        mov     di, msg_network
        mov     cx, 4
        call    hex_bytes
        mov     di, msg_node
        mov     cx, 6
        call    hex_bytes
        mov     dx, msg_loaded
        mov     ah, 09h
        int     21h
        mov     dx, msg_allow_any
        mov     cl, [allow_count]
        xor     ch, ch
        jcxz    .print_allow
        mov     si, allow_prefix
        mov     di, msg_allow_prefix
        call    hex_bytes
        mov     ax, '.' + 13 * 256
        stosw
        mov     ax, 10 + '$' * 256
        stosw
        mov     dx, msg_allow
.print_allow:
        mov     ah, 09h
        int     21h
        cmp     byte [have_sessions], 0
        je      .done
        mov     di, msg_fingerprint
        call    fingerprint
        mov     dx, msg_sessions
        mov     ah, 09h
        int     21h
        mov     si, msg_fingerprint
        call    print_asciiz
        mov     dx, msg_line_end
        mov     ah, 09h
        int     21h
        mov     dx, msg_no_consoles
        mov     al, [console_count]
        or      al, al
        jz      .consoles
        add     [msg_console_count], al
        mov     dx, msg_consoles
.consoles:
        mov     ah, 09h
        int     21h
.plain:
        mov     dx, msg_unsigned
        cmp     byte [require_key], 0
        je      .print_plain
        mov     dx, msg_required
.print_plain:
        mov     ah, 09h
        int     21h
.done:
        ret

; The keys' set-up leaves key words in the 32-bit registers, which DOS and the programs after
; us need not overwrite (nor the interrupt handlers that push them).
clear_registers:
        xor     eax, eax
        xor     ebx, ebx
        xor     ecx, ecx
        xor     edx, edx
        xor     esi, esi
        xor     edi, edi
        xor     ebp, ebp
        ret

; Zeroes the free stack below SP down to the end of the program: the transient part is
; given back to DOS when we stay resident, and whatever interrupt handlers pushed there
; while the keys were being set up (registers that held key words) would be readable.
wipe_stack:
        push    cs
        pop     es
        mov     di, program_end
        mov     cx, sp
        sub     cx, di
        jbe     .done
        xor     al, al
        rep     stosb
.done:
        ret

; CF clear on a 386 or later: an 8086 keeps FLAGS bits 12-15 set, a 286 in real mode
; keeps bits 12-14 clear.
cpu_is_386:
        pushf
        pushf
        pop     ax
        mov     bx, ax
        and     ax, 0FFFh
        push    ax
        popf
        pushf
        pop     ax
        and     ax, 0F000h
        cmp     ax, 0F000h
        je      .older
        mov     ax, bx
        or      ax, 7000h
        push    ax
        popf
        pushf
        pop     ax
        test    ax, 7000h
        jz      .older
        popf
        clc
        ret
.older:
        popf
        stc
        ret

; Writes CX bytes from DS:SI as hex digits to ES:DI.
hex_bytes:
        lodsb
        push    ax
        shr     al, 1
        shr     al, 1
        shr     al, 1
        shr     al, 1
        call    hex_digit
        pop     ax
        call    hex_digit
        loop    hex_bytes
        ret
hex_digit:
        and     al, 0Fh
        add     al, '0'
        cmp     al, '9'
        jbe     .store
        add     al, 'A' - '0' - 10
.store:
        stosb
        ret

; --- Unloading -------------------------------------------------------------------------
unload:
        call    find_resident
        cmp     al, 1
        je      .found
        mov     dx, msg_not_loaded
        mov     al, 4
        jmp     exit_with_message
.found:
        mov     [resident_seg], es
        ; Only if INT 2Fh still leads to us: otherwise the program that hooked it later
        ; would be left jumping into freed memory.
        mov     ax, 352Fh
        int     21h
        mov     ax, es
        cmp     ax, [resident_seg]
        jne     .hooked
        cmp     bx, int2f
        jne     .hooked
        push    ds
        mov     ds, [resident_seg]
        cmp     byte [have_sessions], 0
        pop     ds
        je      .ours
        mov     ax, 3508h               ; and with sessions, the timer and the keyboard
        int     21h
        mov     ax, es
        cmp     ax, [resident_seg]
        jne     .hooked
        cmp     bx, int8
        jne     .hooked
        mov     ax, 3509h
        int     21h
        mov     ax, es
        cmp     ax, [resident_seg]
        jne     .hooked
        cmp     bx, int9
        je      .ours
.hooked:
        mov     dx, msg_hooked
        mov     al, 5
        jmp     exit_with_message

.ours:
        ; Stop the resident copy re-posting its listen, take the listen back, and wait
        ; (at most 2 s) until IPX has let go of both ECBs: a packet already received is
        ; still handed to the ESR, which now only returns.
        mov     es, [resident_seg]
        mov     byte [es:closing], 1
        mov     si, listen_ecb
        mov     bx, IPX_CANCEL
        call    far [ipx_entry]
        sti
        mov     ax, 40h
        mov     ds, ax
        mov     dx, [6Ch]               ; BIOS tick count
.wait:
        mov     al, [es:listen_ecb + ECB_INUSE]
        or      al, [es:send_ecb + ECB_INUSE]
        jz      .idle
        mov     ax, [6Ch]
        sub     ax, dx
        cmp     ax, 36
        jb      .wait
        push    cs
        pop     ds
        mov     byte [es:closing], 0    ; still busy: leave it running as it was
        mov     dx, msg_busy
        mov     al, 5
        jmp     exit_with_message
.idle:
        push    cs
        pop     ds
        mov     dx, AGENT_SOCKET
        mov     bx, IPX_CLOSE_SOCKET
        call    far [ipx_entry]
        mov     es, [resident_seg]
        call    unhook_int2f
        mov     es, [resident_seg]
        call    take_cover_away
        mov     es, [resident_seg]
        call    unhook_worker
        ; Nothing runs in the copy now: zero it (key states, buffers and all) before its
        ; memory goes back to DOS, where the next program or a block read could see it.
        mov     es, [resident_seg]
        push    ds
        push    es
        pop     ds
        call    resident_paragraphs     ; of the copy, by its options
        pop     ds
        mov     cl, 4
        shl     dx, cl
        mov     cx, dx
        sub     cx, 100h
.wipe:
        mov     di, 100h
        xor     al, al
        rep     stosb
        mov     ah, 49h                 ; ES = its PSP: the environment went at load
        int     21h
        mov     dx, msg_unloaded
        mov     al, 0
        jmp     exit_with_message

; A box the copy at ES shows goes with it: what lies beneath comes back (the copy's own
; code, run here on its data: the two are the same program).  Its lock ends with its hooks.
take_cover_away:
        cmp     byte [es:have_sessions], 0
        je      .done
        push    ds
        push    gs
        push    bp
        push    es
        pop     ds
        cli
        mov     byte [cover_flags], 0
        cmp     byte [box_drawn], 0
        je      .gone
        mov     al, BOX_RESTORE
        call    box_walk_on_screen
        mov     byte [box_drawn], 0
.gone:
        sti
        pop     bp
        pop     gs
        pop     ds
.done:
        ret

; Puts back the timer and keyboard vectors saved in the copy at ES, if it hooked them.
unhook_worker:
        cmp     byte [es:have_sessions], 0
        je      .done
        push    ds
        cli
        lds     dx, [es:old_int8]
        mov     ax, 2508h
        int     21h
        lds     dx, [es:old_int9]
        mov     ax, 2509h
        int     21h
        sti
        pop     ds
.done:
        ret

; Puts back the INT 2Fh vector saved in the copy at ES.
unhook_int2f:
        push    ds
        lds     dx, [es:old_int2f]
        mov     ax, 252Fh
        int     21h
        pop     ds
        ret

; --- Shared ----------------------------------------------------------------------------

; Looks for a loaded copy.  AL = 0 none, 1 loaded (ES = its segment), 2 our multiplex id
; answers but is some other program's.
find_resident:
        mov     ax, MUX_ID * 256
        int     2Fh
        cmp     al, 0FFh
        je      .answered
        push    cs
        pop     es
        xor     al, al
        ret
.answered:
        mov     ax, es                  ; a handler that left ES alone is not a copy of us
        mov     bx, cs
        cmp     ax, bx
        je      .other
        mov     si, signature
        mov     di, si
        mov     cx, SIGNATURE_SIZE
        repe    cmpsb
        mov     al, 1
        je      .done
.other:
        push    cs
        pop     es
        mov     al, 2
.done:
        ret

; Reads the command tail (it ends with CR): /U to unload, /J to print the log, /A:prefix for
; the stations to answer, /? for help.  Returns AL = 0 to load, 1 to unload, 2 for the log.
parse_options:
        mov     si, 81h
        xor     dl, dl                  ; DL = 1 once /U is seen
.next:
        lodsb
        cmp     al, ' '
        je      .next
        cmp     al, 9
        je      .next
        cmp     al, 13
        je      .end
        cmp     al, '/'
        je      .switch
        cmp     al, '-'
        jne     .bad
.switch:
        lodsb
        or      al, 20h                 ; lower case
        cmp     al, 'u'
        je      .unload
        cmp     al, 'a'
        je      .allow
        cmp     al, 's'
        je      .station
        cmp     al, 'c'
        je      .consoles
        cmp     al, 'r'
        je      .require
        cmp     al, 'l'
        je      .lock_limit
        cmp     al, 'w'
        je      .hardware
        cmp     al, 'j'
        je      .journal
        cmp     al, '?'
        je      .help
        cmp     al, 'h'
        je      .help
.bad:
        mov     dx, msg_usage
        mov     al, 6
        jmp     exit_with_message
.help:
        mov     dx, msg_usage
        xor     al, al
        jmp     exit_with_message
.unload:
        mov     dl, 1
        jmp     .next
.journal:
        mov     dl, 2
        jmp     .next
.end:
        mov     [unload_asked], dl
        mov     dx, msg_consoles_alone
        cmp     word [consoles_name], 0
        je      .consoles_checked
        cmp     word [station_name], 0
        je      .refused
.consoles_checked:
        cmp     byte [require_key], 0
        je      .options_read
        cmp     word [station_name], 0
        jne     .options_read
        mov     dx, msg_require_key
.refused:
        mov     al, 6
        jmp     exit_with_message
.options_read:
        mov     al, [unload_asked]
        ret

; /S:file names the station key, /C:file the authorised consoles (each up to the next
; blank); /R refuses plain requests.
.station:
        mov     bx, station_name
        jmp     .file
.consoles:
        mov     bx, consoles_name
.file:
        lodsb
        cmp     al, ':'
        jne     .bad
        mov     [bx], si
.name:
        lodsb
        cmp     al, ' '
        je      .name_end
        cmp     al, 9
        je      .name_end
        cmp     al, 13
        jne     .name
.name_end:
        mov     byte [si - 1], 0
        mov     di, si
        dec     di
        cmp     di, [bx]
        je      .bad                    ; no name
        cmp     al, 13
        je      .end
        jmp     .next
.require:
        mov     byte [require_key], 1
        jmp     .next
.hardware:
        mov     byte [report_hardware], 1
        jmp     .next

; /L:minutes, 1 to 1080, or /L:secondsS (up to 9999 s): the lock's time limit (the reply
; tells it in seconds).
.lock_limit:
        lodsb
        cmp     al, ':'
        jne     .bad
        xor     bx, bx                  ; the number
        xor     cx, cx                  ; digits read
.digit:
        mov     al, [si]
        sub     al, '0'
        jb      .digits_end
        cmp     al, 9
        ja      .digits_end
        inc     si
        inc     cx
        cmp     cx, 4
        ja      .bad                    ; more than four digits
        xor     ah, ah
        push    ax
        mov     ax, 10
        mul     bx
        mov     bx, ax
        pop     ax
        add     bx, ax
        jmp     .digit
.digits_end:
        or      bx, bx                  ; no digits, or 0
        jz      .bad
        mov     al, [si]
        or      al, 20h
        cmp     al, 's'
        je      .seconds
        cmp     bx, 1080
        ja      .bad
        mov     ax, 60
        mul     bx
        mov     bx, ax                  ; in seconds
        jmp     .limit
.seconds:
        inc     si
.limit:
        mov     [lock_seconds], bx
        mov     ax, bx                  ; ticks: 18.2 a second, 18 and a fifth (8086 code:
        xor     dx, dx                  ; the processor is not known yet)
        mov     cx, 5
        div     cx
        push    ax                      ; a fifth of them
        mov     ax, 18
        mul     bx                      ; DX:AX
        pop     cx
        add     ax, cx
        adc     dx, 0
        mov     [lock_limit], ax
        mov     [lock_limit + 2], dx
        jmp     .next

; /A:* answers every station; /A:hex answers the nodes that begin with those 1-6 bytes.
.allow:
        lodsb
        cmp     al, ':'
        jne     .bad
        cmp     byte [si], '*'
        jne     .prefix
        inc     si
        mov     byte [allow_count], 0
        jmp     .next
.prefix:
        xor     bx, bx                  ; BX = bytes read
.pair:
        mov     al, [si]
        call    hex_value
        jc      .prefix_end
        mov     ah, al
        mov     al, [si + 1]
        call    hex_value
        jc      .bad                    ; an odd number of digits
        add     si, 2
        mov     cl, 4
        shl     ah, cl
        or      al, ah
        cmp     bx, 6
        jae     .bad                    ; longer than a node
        mov     [allow_prefix + bx], al
        inc     bx
        jmp     .pair
.prefix_end:
        or      bx, bx
        jz      .bad
        mov     [allow_count], bl
        jmp     .next

; Turns the hex digit in AL into its value; CF set when AL is none.
hex_value:
        cmp     al, '0'
        jb      .none
        cmp     al, '9'
        jbe     .digit
        or      al, 20h
        cmp     al, 'a'
        jb      .none
        cmp     al, 'f'
        ja      .none
        sub     al, 'a' - 10
        clc
        ret
.digit:
        sub     al, '0'
        clc
        ret
.none:
        stc
        ret

; Prints the $-terminated message at DS:DX and ends with exit code AL, the secrets a load
; may have read or made wiped first (the memory goes back to DOS as it is).
exit_with_message:
        push    cs
        pop     ds
        push    cs
        pop     es
        push    ax
        cmp     byte [identity_read], 0 ; 386 code: only once a station key was taken
        je      .print
        push    dx
        call    wipe_secrets            ; what a failed load read or made
        pop     dx
.print:
        mov     ah, 09h
        int     21h
        pop     ax
        mov     ah, 4Ch
        int     21h

%include "keyfile.inc"
%include "command_log_print.inc"

unload_asked    db      0               ; /U seen
resident_seg    dw      0
address         times 10 db 0           ; network (4) and node (6) from IPX

msg_loaded      db      'Kestro DOS agent loaded, answering on IPX socket 87E9h.', 13, 10
                db      'Workstation address for a console menu item: ['
msg_network     db      '00000000] ['
msg_node        db      '000000000000]', 13, 10, '$'
msg_allow_any   db      'Answering every station on the network.', 13, 10, '$'
msg_allow       db      'Answering only stations whose node begins with '
msg_allow_prefix times 16 db '$'
msg_no_ipx      db      'KAGENT: no IPX driver found, agent not loaded.', 13, 10
                db      'Load the IPX driver first (in DOSBox: ipx=true in the [ipx] section', 13, 10
                db      'of its configuration).', 13, 10, '$'
msg_no_network  db      'KAGENT: IPX is not connected to a network (node 000000000000),'
                db      ' agent not loaded.', 13, 10
                db      'In DOSBox, first: IPXNET STARTSERVER port on the DOSBox that serves the', 13, 10
                db      'network, or IPXNET CONNECT host port on the others.', 13, 10, '$'
msg_unsigned    db      'Plain status requests and block reads are answered too (/R refuses them).'
                db      13, 10, '$'
msg_required    db      'Plain requests are refused (/R): only requests inside sessions are answered.'
                db      13, 10, '$'
msg_require_key db      'KAGENT: /R needs a station key (/S:file), agent not loaded.', 13, 10, '$'
msg_consoles_alone db   'KAGENT: /C (authorised consoles) needs a station key (/S:file), agent not loaded.'
                db      13, 10, '$'
msg_station_cpu db      'KAGENT: secure sessions (/S:) need a 386 or later, agent not loaded.', 13, 10, '$'
msg_no_seed     db      'KAGENT: cannot read the seed file (the station key', 39, 's name with .RND: 32 random', 13, 10
                db      'bytes, from a good random source the first time), agent not loaded.', 13, 10, '$'
msg_seed_written db     'KAGENT: cannot write the seed file anew (the station key', 39, 's name with .RND), agent', 13, 10
                db      'not loaded: it must be replaced at every start.', 13, 10, '$'
msg_station_open db     'KAGENT: cannot read the station key file (/S:), agent not loaded.', 13, 10, '$'
msg_station_form db     'KAGENT: the station key file (/S:) is not one line', 13, 10
                db      '"kestro-x25519-private BASE64 COMMENT", agent not loaded.', 13, 10, '$'
msg_station_written db  'KAGENT: cannot write a new station key (/S:) and its .PUB file, agent not loaded.'
                db      13, 10, '$'
msg_consoles_open db    'KAGENT: cannot read the authorised consoles file (/C:), agent not loaded.', 13, 10, '$'
msg_consoles_long db    'KAGENT: the authorised consoles file (/C:) is longer than 4,096 bytes, agent not', 13, 10
                db      'loaded.', 13, 10, '$'
msg_consoles_many db    'KAGENT: the authorised consoles file (/C:) lists more than 8 consoles, agent not', 13, 10
                db      'loaded.', 13, 10, '$'
msg_consoles_form db    'KAGENT: a line of the authorised consoles file (/C:) is not a public key', 13, 10
                db      '("kestro-x25519 BASE64 COMMENT"), agent not loaded.', 13, 10, '$'
msg_made_key    db      'Made a new station key in $'
msg_made_key_public db  ' (its public key in $'
msg_end_sentence db     ').', 13, 10, '$'
msg_sessions    db      'Secure sessions: this station', 39, 's key is $'
msg_line_end    db      13, 10, '$'
msg_no_consoles db      'No authorised consoles (/C:): every console that opens a session is refused.', 13, 10, '$'
msg_consoles    db      'Consoles that may take control (type keys, restart this PC): '
msg_console_count db    '0.', 13, 10, '$'
msg_fingerprint times 52 db 0
msg_already     db      'KAGENT is already loaded (KAGENT /U unloads it).', 13, 10, '$'
msg_id_taken    db      'KAGENT: another program uses INT 2Fh multiplex id D7h, agent not loaded.'
                db      13, 10, '$'
msg_socket      db      'KAGENT: IPX socket 87E9h is not available (in use?), agent not loaded.'
                db      13, 10, '$'
msg_not_loaded  db      'KAGENT is not loaded.', 13, 10, '$'
msg_hooked      db      'KAGENT cannot be unloaded: a program loaded after it has hooked INT 2Fh', 13, 10
                db      '(or, with /S, INT 8 or INT 9).  Unload that program first.', 13, 10, '$'
msg_busy        db      'KAGENT cannot be unloaded now: IPX is still busy with it. Try again.'
                db      13, 10, '$'
msg_unloaded    db      'KAGENT unloaded.', 13, 10, '$'
msg_usage       db      'KAGENT: Kestro remote agent for DOS workstations.', 13, 10
                db      '  KAGENT [/A:prefix]  load it (needs an IPX driver), to answer the', 13, 10
                db      '                      stations whose node begins with the hex prefix', 13, 10
                db      '                      (default 7F: 127.x.x.x); /A:* answers all', 13, 10
                db      '        [/S:file]     also take secure sessions (needs a 386), with the', 13, 10
                db      '                      station key in the file, made there if it does', 13, 10
                db      '                      not exist; its seed file (the name with .RND, 32', 13, 10
                db      '                      random bytes) must: it is rewritten at each start', 13, 10
                db      '        [/C:file]     with /S: the consoles that may take control (type', 13, 10
                db      '                      keys, restart the PC), one public key line each', 13, 10
                db      '        [/R]          with /S: answer no plain request', 13, 10
                db      '        [/L:minutes]  with /S: the longest a lock lasts (1-1080, 60;', 13, 10
                db      '                      or seconds: /L:90S)', 13, 10
                db      "        [/W]          with /S: report the node as the network card's", 13, 10
                db      '                      address, for wake-on-LAN (an IPX on Ethernet)', 13, 10
                db      '  KAGENT /J           the commands consoles gave it in sessions (a', 13, 10
                db      '                      message, lock, unlock, power off): when, what, who', 13, 10
                db      '  KAGENT /U           unload it', 13, 10, '$'

program_end:                            ; the stack lies above, up to the end of the segment
