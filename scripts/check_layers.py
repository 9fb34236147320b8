#!/usr/bin/env python3
"""Checks that the cache client's folders include each other one way only.

Usage: scripts/check_layers.py [ROOT]   (ROOT: the checkout, default the one this script is in)

The cache client's folders stand on floors; a folder includes only folders on floors below its
own (two folders on one floor include neither the other). cache/format and cache/common are the
ground: they include no folder of cache/client. Every quoted #include of a source or header under
those folders is resolved the way the compiler finds it (the including file's folder for a bare
name, then the library's include/ and src/ roots, then the cache libraries below it); an include
that reaches a folder on the same floor or above is printed with its floors, and the check fails.
A folder of cache/client that the table does not name fails the check until the table places it.
Tests, benchmarks and test helpers stand above every floor and are not checked.
"""
import os
import re
import sys

# Bottom to top; the floors of the folders of cache/client/src and cache/client/include.
FLOORS = [
    ('ground', ['cache/format', 'cache/common']),
    ('core', ['core']),
    ('client', ['client']),
    ('context/corecall', ['context', 'corecall']),
    ('replica', ['replica']),
    ('engine', ['engine']),
    ('readwrite', ['readwrite']),
    ('p2p', ['p2p']),
    ('call', ['call']),
    ('ccapi', ['ccapi']),
]
CLIENT = 'cache/client'
LIBRARIES = [CLIENT, 'cache/common', 'cache/format']  # each with include/ and src/ roots
# The quote or bracket that opens the name, and the name.
INCLUDE = re.compile(r'^\s*#\s*include\s*(["<])([^">]+)[">]', re.M)
TOP = '(no folder)'  # a file straight under a library root of cache/client
SOURCE = ('.h', '.hh', '.hpp', '.c', '.cc', '.cpp')


def floor_of(path):
    """(floor number, folder) of a file under the checked libraries, or None."""
    if path.startswith(CLIENT + '/'):
        parts = path.split('/')
        if len(parts) < 4 or parts[2] not in ('include', 'src'):
            return None
        if len(parts) == 4:
            return len(FLOORS), TOP  # in no folder: above every floor
        folder = parts[3]
        for number, (_, folders) in enumerate(FLOORS):
            if folder in folders:
                return number, folder
        return len(FLOORS), folder  # a folder the table does not know: above every floor
    for library in FLOORS[0][1]:
        if path.startswith(library + '/'):
            return 0, 'ground'  # the ground's libraries build on each other as their targets say
    return None


def resolve(root, including, name, quoted=True):
    """The repository path an include names, as the compiler of the including file finds it."""
    candidates = [os.path.join(os.path.dirname(including), name)] if quoted else []
    own = next(l for l in LIBRARIES if including.startswith(l + '/'))
    # Its own library's roots first; then the others (a library below never sees the client's
    # roots, but a name that would reach them is still a fault); then the checkout's root.
    for l in [own] + [l for l in LIBRARIES if l != own]:
        candidates += [os.path.join(l, 'include', name), os.path.join(l, 'src', name)]
    candidates.append(name)
    for c in candidates:
        c = os.path.normpath(c)
        if os.path.isfile(os.path.join(root, c)):
            return c
    return None


def check(root):
    faults = []
    for library in LIBRARIES:
        for base in ('include', 'src'):
            top = os.path.join(root, library, base)
            for folder, _, names in os.walk(top):
                for n in sorted(names):
                    if not n.endswith(SOURCE):
                        continue
                    path = os.path.relpath(os.path.join(folder, n), root)
                    own = floor_of(path)
                    if own is None:
                        continue
                    if own[1] == TOP:
                        faults.append(f'{path}: stands in no folder of {library}/{base}; put it in the folder '
                                      f'of its floor')
                        continue
                    if own[0] == len(FLOORS):
                        faults.append(f'{path}: the folder {own[1]} stands on no floor of the table')
                        continue
                    with open(os.path.join(root, path), encoding='utf-8', errors='replace') as f:
                        text = f.read()
                    for opening, name in INCLUDE.findall(text):
                        target = resolve(root, path, name, quoted=opening == '"')
                        theirs = floor_of(target) if target else None
                        if theirs is None or theirs[1] == own[1]:
                            continue
                        if theirs[0] >= own[0]:
                            shown = f'"{name}"' if opening == '"' else f'<{name}>'
                            faults.append(f'{path}: includes {shown} ({target}): {own[1]} (floor {own[0]}) '
                                          f'may include only folders below it, {theirs[1]} stands on floor '
                                          f'{theirs[0]}')
    return faults


README = CLIENT + '/README.md'  # its section "Floors" shows the table to readers


def readme_drift(root, text=None):
    """Where the floor table of the client's README and FLOORS differ, and the interfaces it names
    that the headers of their folder do not declare: a list of faults, empty when they agree."""
    if text is None:
        path = os.path.join(root, README)
        if not os.path.isfile(path):
            return [f'{README}: missing; it shows the floors']
        with open(path, encoding='utf-8') as f:
            text = f.read()
    section = re.search(r'^## Floors\n(.*?)(?=^## |\Z)', text, re.M | re.S)
    rows = [l for l in section.group(1).splitlines() if l.startswith('|')][2:] if section else []
    if not rows:
        return [f'{README}: no table under "## Floors"']
    faults, shown = [], {}
    for row in rows:
        cells = [c.strip() for c in row.strip().strip('|').split('|')]
        if len(cells) < 4 or not cells[0].isdigit():
            faults.append(f'{README}: a row of the floors that is not "| floor | folder | holds | interfaces |": {row}')
            continue
        for folder in re.findall(r'`([^`]+)`', cells[1]):
            if folder in shown:
                faults.append(f'{README}: {folder} stands on two rows')
            shown[folder] = int(cells[0])
        for name in re.findall(r'`([^`]+)`', cells[3]):
            short = name.split('::')[-1]
            declared = re.compile(r'^\s*(?:(?:class|struct)\s+' + short + r'\b[^;]*$|using\s+' + short + r'\s*=)', re.M)
            headers = os.path.join(root, CLIENT, 'include', *re.findall(r'`([^`]+)`', cells[1])[:1])
            found = False
            for folder, _, names in os.walk(headers):
                for n in names:
                    with open(os.path.join(folder, n), encoding='utf-8', errors='replace') as f:
                        found = found or bool(declared.search(f.read()))
            if not found:
                faults.append(f'{README}: {name}, named on floor {cells[0]}, is declared in no header of that folder')
    table = {folder: number for number, (_, folders) in enumerate(FLOORS) for folder in folders}
    for folder in sorted(set(table) | set(shown)):
        if table.get(folder) != shown.get(folder):
            faults.append(f'{README}: {folder} stands on floor {shown.get(folder, "(none)")} there, '
                          f'on floor {table.get(folder, "(none)")} in scripts/check_layers.py')
    return faults


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), '..')
    if not os.path.isdir(os.path.join(root, CLIENT)):
        print(f'check_layers: no {CLIENT} under {root}', file=sys.stderr)
        return 2
    faults = check(root)
    for f in faults:
        print(f)
    if faults:
        print(f'check_layers: {len(faults)} include(s) against the cache client\'s floors', file=sys.stderr)
        return 1
    print('check_layers: the cache client\'s folders include only folders below them')
    return 0


if __name__ == '__main__':
    sys.exit(main())
