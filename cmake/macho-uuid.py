#!/usr/bin/env python3
"""Sets the LC_UUID of a thin 64-bit Mach-O program from its own bytes.

zig's linker makes the UUID from a hash that it splits among the processors the link may use,
so the same objects linked on machines with different processor counts get different UUIDs. The
UUID stays (macOS tools and crash reports match a program with its debug file by it), but it is
made again here as an MD5 of the file with the UUID zeroed, up to the code signature (whose page
hashes cover the UUID). The result is a version 3 (name-based, MD5) UUID, as Apple's own linker
writes. An ad-hoc code signature the linker wrote then gets its page hashes made again, so that
it matches the program's bytes: in the unstripped copy kept as the debug file as much as in the
program, which llvm-strip signs afresh.
  usage: macho-uuid.py PROGRAM
"""
import hashlib
import struct
import sys

LC_UUID = 0x1B
LC_CODE_SIGNATURE = 0x1D
MH_MAGIC_64 = 0xFEEDFACF

path = sys.argv[1]
data = bytearray(open(path, 'rb').read())
if struct.unpack_from('<I', data, 0)[0] != MH_MAGIC_64:
    sys.exit(f'{path}: not a thin 64-bit little-endian Mach-O file')
ncmds = struct.unpack_from('<I', data, 16)[0]
at, uuid_at, signed_up_to = 32, None, len(data)
for _ in range(ncmds):
    command, size = struct.unpack_from('<II', data, at)
    if command == LC_UUID:
        uuid_at = at + 8
    elif command == LC_CODE_SIGNATURE:
        signed_up_to = struct.unpack_from('<I', data, at + 8)[0]
    at += size
if uuid_at is None:
    sys.exit(f'{path}: no LC_UUID')
data[uuid_at:uuid_at + 16] = bytes(16)
uuid = bytearray(hashlib.md5(bytes(data[:signed_up_to])).digest())
uuid[6] = (uuid[6] & 0x0F) | 0x30
uuid[8] = (uuid[8] & 0x3F) | 0x80
data[uuid_at:uuid_at + 16] = uuid

CODE_DIRECTORY = 0xFADE0C02
SUPER_BLOB = 0xFADE0CC0
if signed_up_to < len(data):
    blob_at = signed_up_to
    magic, _, count = struct.unpack_from('>III', data, blob_at)
    if magic != SUPER_BLOB:
        sys.exit(f'{path}: its code signature is no signature blob')
    for k in range(count):
        _, offset = struct.unpack_from('>II', data, blob_at + 12 + 8 * k)
        where = blob_at + offset
        if struct.unpack_from('>I', data, where)[0] != CODE_DIRECTORY:
            continue
        fields = struct.unpack_from('>IIIIIIIIIBBBB', data, where)
        hash_offset, code_slots, code_limit, hash_size, hash_type, page_shift = (
            fields[4], fields[7], fields[8], fields[9], fields[10], fields[12])
        if hash_type != 2:  # SHA-256, what zig writes
            sys.exit(f'{path}: a code directory of hash type {hash_type}')
        page = 1 << page_shift
        for slot in range(code_slots):
            digest = hashlib.sha256(bytes(data[slot * page:min((slot + 1) * page, code_limit)]))
            at = where + hash_offset + slot * hash_size
            data[at:at + hash_size] = digest.digest()[:hash_size]
open(path, 'wb').write(data)
