#!/usr/bin/env python3
"""Lists what a process traced with
   strace -f -e trace=open,openat,creat,close,write,pwrite64,rename,renameat,renameat2
wrote: every file opened for writing (and how many bytes were written to it) and every rename.
One line per item: "open PATH BYTES" or "rename OLD NEW" (/dev/null, which keeps nothing, is left
out). Exit 0."""
import re
import sys

CALL = re.compile(r'^(\d+)\s+(\w+)\((.*)\)\s+=\s+(-?\d+)')
WRITE_FLAGS = re.compile(r'O_WRONLY|O_RDWR|O_CREAT|O_TRUNC|O_APPEND')
STRING = re.compile(r'"((?:[^"\\]|\\.)*)"')


def calls(path):
    pending = {}
    with open(path, errors='replace') as trace:
        for line in trace:
            line = line.rstrip('\n')
            m = re.match(r'^(\d+)\s+(.*)<unfinished \.\.\.>$', line)
            if m:
                pending[m.group(1)] = m.group(2)
                continue
            m = re.match(r'^(\d+)\s+<\.\.\. \w+ resumed>(.*)$', line)
            if m:
                line = m.group(1) + ' ' + pending.pop(m.group(1), '') + m.group(2)
            m = CALL.match(line)
            if m:
                yield m.group(2), m.group(3), int(m.group(4))


def main():
    open_for_write = {}  # fd -> path
    written = {}         # path -> bytes
    renames = []
    for name, args, result in calls(sys.argv[1]):
        if name in ('open', 'openat', 'creat') and result >= 0:
            path = STRING.search(args)
            path = path.group(1) if path else '?'
            # A child process about to run a helper program opens /dev/null read-write for its
            # standard streams (the D-Bus library does so when SDL 2, under sdl12-compat, starts
            # a session bus through dbus-launch): nothing is stored there.
            if path == '/dev/null' and name != 'creat':
                open_for_write.pop(result, None)
            elif name == 'creat' or WRITE_FLAGS.search(args):
                open_for_write[result] = path
                written.setdefault(path, 0)
            else:
                open_for_write.pop(result, None)
        elif name == 'close':
            fd = int(args.split(',')[0])
            open_for_write.pop(fd, None)
        elif name in ('write', 'pwrite64') and result > 0:
            fd = int(args.split(',')[0])
            if fd in open_for_write:
                written[open_for_write[fd]] += result
        elif name.startswith('rename') and result == 0:
            names = STRING.findall(args)
            renames.append(' '.join(names))
    for path, count in sorted(written.items()):
        print(f'open {path} {count}')
    for r in renames:
        print(f'rename {r}')


main()
