#!/usr/bin/python3
"""The far end of an encrypted project-server connection, written apart from the C++ one on
python3-cryptography, so the two can only meet on the wire format.

    encrypted_transport_peer.py PORT MODE

Connects to 127.0.0.1:PORT; every message there is a 4-byte big-endian length and that many
bytes. Each side sends a 34-byte handshake (version 1, cipher 1, its X25519 public key); then
each message is an AES-256-GCM box (12-byte nonce, ciphertext, 16-byte tag) under the key of
its direction, the nonce being the sender's message counter from 1. The keys come from
HKDF-SHA256 over the shared secret, salt "vorlix-e2e-v1", info "relay-boxes" followed by the
lower and then the higher public key: the first 32 bytes seal what the lower key's side sends.

MODE:
  echo           open each box and send its plaintext back sealed
  greet          wait for the other handshake, then send ours and a box "hello" in one write
  handshake-33, handshake-35, version-2, cipher-0
                 send that bad handshake instead of ours, then wait for the end
  silent         send nothing, wait for the end
  flipped-bit    a box "tampered" with one bit flipped, then a box "after"
  short-message  a 20-byte message, then a box "after"
  replay         a box "once" sent twice, then a box "after"
  reflect        send the first box received back unchanged, then a box "after"
Every mode that completes the handshake goes on to echo. Each box received is reported on
standard output as "box <length>". Exit status 0 when the connection ends normally, 3 for a bad
handshake from the other side, 4 for a box that does not open.
"""

import os
import socket
import struct
import sys

from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.asymmetric.x25519 import X25519PrivateKey, X25519PublicKey
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
from cryptography.hazmat.primitives.kdf.hkdf import HKDF
from cryptography.hazmat.primitives.serialization import Encoding, PublicFormat

SALT = b"vorlix-e2e-v1"
INFO = b"relay-boxes"


def read_exact(sock, count):
    data = b""
    while len(data) < count:
        chunk = sock.recv(count - len(data))
        if not chunk:
            return None
        data += chunk
    return data


def read_frame(sock):
    header = read_exact(sock, 4)
    if header is None:
        return None
    (length,) = struct.unpack(">I", header)
    return read_exact(sock, length) if length else b""


def frame(payload):
    return struct.pack(">I", len(payload)) + payload


class Session:
    def __init__(self, private_key, own_public, peer_public):
        secret = private_key.exchange(X25519PublicKey.from_public_bytes(peer_public))
        lower, higher = sorted([own_public, peer_public])
        material = HKDF(hashes.SHA256(), 64, SALT, INFO + lower + higher).derive(secret)
        lower_sends, higher_sends = material[:32], material[32:]
        own_is_lower = own_public < peer_public
        self.send_key = AESGCM(lower_sends if own_is_lower else higher_sends)
        self.receive_key = AESGCM(higher_sends if own_is_lower else lower_sends)
        self.sent = 0
        self.last_received = 0

    def seal(self, plaintext):
        self.sent += 1
        nonce = self.sent.to_bytes(12, "big")
        return nonce + self.send_key.encrypt(nonce, plaintext, None)

    def open(self, box):
        if len(box) < 28:
            raise ValueError("a box of %d bytes is too short" % len(box))
        counter = int.from_bytes(box[:12], "big")
        if counter <= self.last_received:
            raise ValueError("counter %d is not above %d" % (counter, self.last_received))
        plaintext = self.receive_key.decrypt(box[:12], box[12:], None)
        self.last_received = counter
        return plaintext


def wait_for_end(sock):
    while read_frame(sock) is not None:
        pass
    return 0


BAD_HANDSHAKES = {
    "handshake-33": bytes([1, 1]) + bytes(31),
    "handshake-35": bytes([1, 1]) + bytes(33),
    "version-2": bytes([2, 1]) + os.urandom(32),
    "cipher-0": bytes([1, 0]) + os.urandom(32),
}


def main():
    port, mode = int(sys.argv[1]), sys.argv[2]
    sock = socket.create_connection(("127.0.0.1", port))
    # Whatever goes wrong on the other side, this process ends.
    sock.settimeout(60)
    if mode == "silent":
        return wait_for_end(sock)
    if mode in BAD_HANDSHAKES:
        sock.sendall(frame(BAD_HANDSHAKES[mode]))
        return wait_for_end(sock)

    private_key = X25519PrivateKey.generate()
    own_public = private_key.public_key().public_bytes(Encoding.Raw, PublicFormat.Raw)
    own_handshake = bytes([1, 1]) + own_public
    if mode != "greet":
        sock.sendall(frame(own_handshake))
    theirs = read_frame(sock)
    if theirs is None or len(theirs) != 34 or theirs[0] != 1 or theirs[1] != 1:
        print("bad handshake: %r" % theirs, file=sys.stderr)
        return 3
    session = Session(private_key, own_public, theirs[2:])

    if mode == "greet":
        sock.sendall(frame(own_handshake) + frame(session.seal(b"hello")))
    elif mode == "flipped-bit":
        box = bytearray(session.seal(b"tampered"))
        box[20] ^= 0x04
        sock.sendall(frame(bytes(box)))
        sock.sendall(frame(session.seal(b"after")))
    elif mode == "short-message":
        sock.sendall(frame(os.urandom(20)))
        sock.sendall(frame(session.seal(b"after")))
    elif mode == "replay":
        box = session.seal(b"once")
        sock.sendall(frame(box))
        sock.sendall(frame(box))
        sock.sendall(frame(session.seal(b"after")))
    elif mode == "reflect":
        box = read_frame(sock)
        if box is None:
            return 0
        print("box %d" % len(box), flush=True)
        sock.sendall(frame(box))
        sock.sendall(frame(session.seal(b"after")))
    elif mode != "echo":
        print("unknown mode " + mode, file=sys.stderr)
        return 2

    while True:
        box = read_frame(sock)
        if box is None:
            return 0
        print("box %d" % len(box), flush=True)
        try:
            plaintext = session.open(box)
        except Exception as error:
            print("box did not open: %r" % error, file=sys.stderr)
            return 4
        sock.sendall(frame(session.seal(plaintext)))


if __name__ == "__main__":
    sys.exit(main())
