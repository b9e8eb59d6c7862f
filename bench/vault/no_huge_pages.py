#!/usr/bin/env python3
"""Runs a command with transparent huge pages switched off for it and its children (PR_SET_THP_DISABLE),
so that both sides of a pair run on 4 KiB pages whatever the machine's mode.
Usage: no_huge_pages.py COMMAND [ARG...]
"""
import ctypes
import os
import sys

PR_SET_THP_DISABLE = 41
if ctypes.CDLL(None, use_errno=True).prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0) != 0:
    sys.exit(f"prctl(PR_SET_THP_DISABLE): {os.strerror(ctypes.get_errno())}")
os.execvp(sys.argv[1], sys.argv[1:])
