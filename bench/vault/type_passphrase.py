#!/usr/bin/env python3
"""Runs a command under a pseudo-terminal and types the passphrase at each prompt (every prompt ends with a colon)."""
import os, pty, sys
passphrase = sys.argv[1].encode()
pid, fd = pty.fork()
if pid == 0:
    os.execvp(sys.argv[2], sys.argv[2:])
buf = b""
while True:
    try:
        data = os.read(fd, 1024)
    except OSError:
        break
    if not data:
        break
    buf += data
    while b":" in buf:
        buf = buf.split(b":", 1)[1]
        os.write(fd, passphrase + b"\n")
_, status = os.waitpid(pid, 0)
sys.exit(os.waitstatus_to_exitcode(status))
