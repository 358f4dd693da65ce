// libp2p's Noise module (see peer.mjs) as a console: it opens a secure session with a real
// kestro-agent over UDP, in the session datagrams of the protocol document, and asks for the
// station's status inside it. Driven by agent/tests/interop_test.cpp:
//
//   node agent_peer.mjs          prints "static HEX" (its public key, for the agent's list),
//                                then reads "agent PORT" and runs the session against
//                                127.0.0.1:PORT, printing "station HEX" (the station's static
//                                key), "confirmation HEX" and "reply HEX" (plaintexts), or
//                                "error TEXT".
import { createInterface } from 'node:readline'
import { fileURLToPath } from 'node:url'
import dgram from 'node:dgram'
import path from 'node:path'

const here = path.dirname(fileURLToPath(import.meta.url))
const noiseDir = path.join(here, 'node_modules', '@chainsafe', 'libp2p-noise', 'dist', 'src')
const { XXHandshakeState } = await import(path.join(noiseDir, 'protocol.js'))
const { wrapCrypto } = await import(path.join(noiseDir, 'crypto.js'))
const { defaultCrypto } = await import(path.join(noiseDir, 'crypto', 'index.js'))
const { Uint8ArrayList } = await import('uint8arraylist')

const say = (line) => process.stdout.write(line + '\n')
const hex = (b) => Buffer.from(b instanceof Uint8ArrayList ? b.subarray() : b).toString('hex')
const flat = (b) => Buffer.from(b instanceof Uint8ArrayList ? b.subarray() : b)

// The IPX header of a packet from the console socket 87EAh to the agent socket 87E9h.
function ipxPacket (data, port) {
  const header = Buffer.alloc(30)
  header.writeUInt16BE(0xffff, 0)
  header.writeUInt16BE(30 + data.length, 2)
  header[5] = 4
  Buffer.from([127, 0, 0, 1]).copy(header, 10)
  header.writeUInt16BE(port, 14)
  header.writeUInt16BE(0x87e9, 16)
  header.writeUInt16BE(0x87ea, 28)
  return Buffer.concat([header, data])
}

const staticKeys = defaultCrypto.generateX25519KeyPair()
say('static ' + hex(staticKeys.publicKey))
const lines = createInterface({ input: process.stdin })[Symbol.asyncIterator]()
const { value } = await lines.next()
const port = Number(value.trim().split(' ')[1])

const socket = dgram.createSocket('udp4')
const received = []
let wake = null
socket.on('message', (message) => { received.push(message.subarray(30)); if (wake) wake() })
await new Promise((resolve) => socket.bind(0, '127.0.0.1', resolve))
const send = (data) => socket.send(ipxPacket(data, port), port, '127.0.0.1')
async function next () {
  const deadline = Date.now() + 5000
  while (received.length === 0) {
    if (Date.now() > deadline) throw new Error('no answer from the agent')
    await new Promise((resolve) => { wake = resolve; setTimeout(resolve, 100) })
  }
  return received.shift()
}

try {
  const state = new XXHandshakeState({
    crypto: wrapCrypto(defaultCrypto),
    protocolName: 'Noise_XX_25519_ChaChaPoly_SHA256',
    initiator: true,
    prologue: Buffer.from('kestro-session-1'),
    s: staticKeys
  })
  const empty = new Uint8Array(0)
  const initiatorIndex = 0x0a0b0c0d
  const initiation = Buffer.alloc(56)
  initiation.set([1, 0x4e, 0, 0])
  initiation.writeUInt32LE(initiatorIndex, 4)
  flat(state.writeMessageA(empty)).copy(initiation, 8)
  send(initiation)

  const response = await next()
  if (response[0] !== 2 || response.readUInt32LE(8) !== initiatorIndex) throw new Error('not a response: ' + hex(response))
  const stationIndex = response.readUInt32LE(4)
  state.readMessageB(new Uint8ArrayList(response.subarray(12)))
  say('station ' + hex(state.rs))
  const completion = Buffer.alloc(8)
  completion.set([3, 0x4e, 0, 0])
  completion.writeUInt32LE(stationIndex, 4)
  send(Buffer.concat([completion, flat(state.writeMessageC(empty))]))

  // Transport: counters from 0 both ways, which is what the cipher states' own nonces are
  // while no message is lost; the 16 header bytes are the associated data.
  const [send_, receive] = state.ss.split()
  const open = (message) => {
    if (message[0] !== 4 || message.readUInt32LE(4) !== initiatorIndex) throw new Error('not a transport message: ' + hex(message))
    return flat(receive.decryptWithAd(message.subarray(0, 16), message.subarray(16)))
  }
  say('confirmation ' + hex(open(await next())))
  const header = Buffer.alloc(16)
  header.set([4, 0x4e, 0, 0])
  header.writeUInt32LE(stationIndex, 4)
  header.writeBigUInt64LE(0n, 8)
  const status = Buffer.from([0x33, 0x41, 0, 0, 0, 0, 0, 0, 0, 0])
  send(Buffer.concat([header, flat(send_.encryptWithAd(header, status))]))
  say('reply ' + hex(open(await next())))
} catch (error) {
  say('error ' + (error?.message ?? String(error)))
  process.exitCode = 1
} finally {
  socket.close()
}
