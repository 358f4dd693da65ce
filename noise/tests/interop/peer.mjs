// A Noise peer that none of us wrote: libp2p's Noise module (@chainsafe/libp2p-noise), whose
// XX handshake state speaks Noise_XX_25519_ChaChaPoly_SHA256, driven over standard input and
// output by noise/tests/xx_interop_test.cpp. One hex-encoded message a line, both ways.
//
//   node peer.mjs initiator|responder PROLOGUE_HEX
//
// It prints "static HEX" (its own static public key) first, then runs the three handshake
// messages (reading the other side's, printing its own as "message HEX"), prints "remote HEX"
// and "hash HEX", then reads one transport message, decrypts it and answers with one that
// carries "echo: " and the plaintext. Any failure is printed as "error TEXT" and ends it.
import { createInterface } from 'node:readline'
import { fileURLToPath } from 'node:url'
import path from 'node:path'

const here = path.dirname(fileURLToPath(import.meta.url))
const noiseDir = path.join(here, 'node_modules', '@chainsafe', 'libp2p-noise', 'dist', 'src')
// The handshake state is not among the package's exports, so it is loaded by its file.
const { XXHandshakeState } = await import(path.join(noiseDir, 'protocol.js'))
const { wrapCrypto } = await import(path.join(noiseDir, 'crypto.js'))
const { defaultCrypto } = await import(path.join(noiseDir, 'crypto', 'index.js'))
const { Uint8ArrayList } = await import('uint8arraylist')

const [role, prologueHex = ''] = process.argv.slice(2)
const hex = (bytes) => Buffer.from(bytes instanceof Uint8ArrayList ? bytes.subarray() : bytes).toString('hex')
const unhex = (text) => new Uint8ArrayList(Buffer.from(text, 'hex'))
const say = (line) => process.stdout.write(line + '\n')

const lines = createInterface({ input: process.stdin })[Symbol.asyncIterator]()
const nextMessage = async () => {
  const { value, done } = await lines.next()
  if (done) throw new Error('standard input ended')
  return unhex(value.trim())
}

try {
  const staticKeys = defaultCrypto.generateX25519KeyPair()
  const state = new XXHandshakeState({
    crypto: wrapCrypto(defaultCrypto),
    protocolName: 'Noise_XX_25519_ChaChaPoly_SHA256',
    initiator: role === 'initiator',
    prologue: Buffer.from(prologueHex, 'hex'),
    s: staticKeys
  })
  say('static ' + hex(staticKeys.publicKey))
  const empty = new Uint8Array(0)
  if (role === 'initiator') {
    say('message ' + hex(state.writeMessageA(empty)))
    state.readMessageB(await nextMessage())
    say('message ' + hex(state.writeMessageC(empty)))
  } else {
    state.readMessageA(await nextMessage())
    say('message ' + hex(state.writeMessageB(empty)))
    state.readMessageC(await nextMessage())
  }
  say('remote ' + hex(state.rs))
  say('hash ' + hex(state.ss.h))
  const [initiatorToResponder, responderToInitiator] = state.ss.split()
  const [send, receive] = role === 'initiator'
    ? [initiatorToResponder, responderToInitiator]
    : [responderToInitiator, initiatorToResponder]
  const plaintext = receive.decryptWithAd(empty, await nextMessage())
  const answer = Buffer.concat([Buffer.from('echo: '), Buffer.from(hex(plaintext), 'hex')])
  say('message ' + hex(send.encryptWithAd(empty, answer)))
} catch (error) {
  say('error ' + (error?.message ?? String(error)))
  process.exitCode = 1
}
