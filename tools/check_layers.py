#!/usr/bin/env python3
"""Checks that includes point down the layers and that no folder has an include loop.

Reads every #include "..." in src/ and tests/support/, maps each file to the
folder (or wing) of tools/layers.txt that holds it and fails on
  - an include of a folder that the including folder may not include, and
  - a loop of includes between files of one folder: a header and its source
    count as one file, so a.cpp including b.h while b.cpp includes a.h is a loop.
    A "known loop" line of the table names the files of a loop that is still
    being taken apart; only a loop within those files is let through.

Usage: tools/check_layers.py [--root DIR] [--table FILE]
Exits 0 when everything is in order, 1 with one line per fault otherwise.
"""

import argparse
import os
import re
import sys
from collections import defaultdict

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
EXTENSIONS = ('.h', '.cpp', '.inc')
SCANNED = ('src', 'tests/support')
# Quoted includes are written from these roots ("chat/room_messages.h",
# "support/ws_peer.h"); a bare name is looked up beside the including file first.
INCLUDE_ROOTS = ('src', 'tests')


class TableError(Exception):
    pass


def read_table(path):
    """Returns ({folder: [folders it names]}, [known loops as sets of files])."""
    table = {}
    known_loops = []
    with open(path, encoding='utf-8') as f:
        for number, raw in enumerate(f, 1):
            line = raw.split('#', 1)[0].strip()
            if not line:
                continue
            if ':' not in line:
                raise TableError(f'{path}:{number}: expected "folder: folders below it", got "{line}"')
            folder, below = line.split(':', 1)
            folder = folder.strip().rstrip('/')
            if folder == 'known loop':
                known_loops.append(set(below.split()))
                continue
            if folder in table:
                raise TableError(f'{path}:{number}: {folder} is listed twice')
            table[folder] = [b.rstrip('/') for b in below.split()]
    for folder, below in table.items():
        for b in below:
            if b not in table:
                raise TableError(f'{path}: {folder} names {b}, which has no line of its own')
    return table, known_loops


def allowed_sets(table):
    """Everything each folder may include: itself plus the closure of what it names."""
    result = {}
    for folder in table:
        seen = {folder}
        todo = list(table[folder])
        while todo:
            b = todo.pop()
            if b not in seen:
                seen.add(b)
                todo.extend(table[b])
        result[folder] = seen
    return result


def folder_of(path, folders):
    """The longest folder of the table holding a path relative to src/ (or tests/support/...)."""
    best = None
    for folder in folders:
        if folder == '.':
            if '/' not in path and best is None:
                best = folder
            continue
        if path.startswith(folder + '/') and (best is None or best == '.' or len(folder) > len(best)):
            best = folder
    return best


def source_files(root):
    for top in SCANNED:
        base = os.path.join(root, top)
        for directory, dirs, files in os.walk(base):
            dirs.sort()
            for name in sorted(files):
                if name.endswith(EXTENSIONS):
                    yield os.path.relpath(os.path.join(directory, name), root)


def table_path(rel):
    """The name a repository file has in the table: src/ is dropped, tests/support stays."""
    return rel[len('src/'):] if rel.startswith('src/') else rel


def resolve(root, including, target):
    """The repository path an include names, or None for a header from elsewhere."""
    beside = os.path.normpath(os.path.join(os.path.dirname(including), target))
    if os.path.isfile(os.path.join(root, beside)):
        return beside
    for top in INCLUDE_ROOTS:
        candidate = os.path.normpath(os.path.join(top, target))
        if os.path.isfile(os.path.join(root, candidate)):
            return candidate
    return None


def unit_of(rel):
    """A header, its source and its .inc fragments are one file for the loop check."""
    return os.path.splitext(rel)[0]


def strongly_connected(nodes, edges):
    """Tarjan's algorithm without recursion; returns the components in discovery order."""
    index, low, on_stack, stack, components = {}, {}, set(), [], []
    counter = 0
    for start in nodes:
        if start in index:
            continue
        work = [(start, iter(sorted(edges.get(start, ()))))]
        index[start] = low[start] = counter
        counter += 1
        stack.append(start)
        on_stack.add(start)
        while work:
            node, children = work[-1]
            advanced = False
            for child in children:
                if child not in index:
                    index[child] = low[child] = counter
                    counter += 1
                    stack.append(child)
                    on_stack.add(child)
                    work.append((child, iter(sorted(edges.get(child, ())))))
                    advanced = True
                    break
                if child in on_stack:
                    low[node] = min(low[node], index[child])
            if advanced:
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[node])
            if low[node] == index[node]:
                component = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    component.append(member)
                    if member == node:
                        break
                components.append(sorted(component))
    return components


def check(root, table, known_loops):
    folders = list(table)
    allowed = allowed_sets(table)
    faults = []
    edges = defaultdict(set)  # unit -> units of the same folder it includes
    where = {}  # (unit, unit) -> first "file:line" of such an include
    for rel in source_files(root):
        own = folder_of(table_path(rel), folders)
        if own is None:
            faults.append(f'{rel}: its folder has no line in tools/layers.txt')
            continue
        with open(os.path.join(root, rel), encoding='utf-8', errors='replace') as f:
            lines = f.readlines()
        for number, line in enumerate(lines, 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            target = match.group(1)
            resolved = resolve(root, rel, target)
            # A generated header ("base/app_localizations_accessors.inc") still
            # belongs to the folder its path names.
            named = table_path(resolved) if resolved else target
            theirs = folder_of(named, folders) if (resolved or '/' in target) else None
            if theirs is None:
                continue
            if theirs not in allowed[own]:
                may = ', '.join(sorted(allowed[own] - {own})) or 'nothing else'
                faults.append(f'{rel}:{number}: includes "{target}" from {theirs}, which {own} may not include '
                              f'({own} may include: {may})')
                continue
            if resolved and theirs == own and unit_of(resolved) != unit_of(rel):
                a, b = unit_of(rel), unit_of(resolved)
                edges[a].add(b)
                where.setdefault((a, b), f'{rel}:{number}')
    units = sorted(set(edges) | {b for targets in edges.values() for b in targets})
    still_looping = set()
    for component in strongly_connected(units, edges):
        if len(component) < 2:
            continue
        members = set(component)
        known_here = [i for i, known in enumerate(known_loops) if {table_path(m) for m in members} <= known]
        if known_here:
            still_looping.update(known_here)
            continue
        links = [f'{where[(a, b)]} -> {b}' for a in component for b in sorted(edges[a]) if b in members]
        faults.append(f'include loop between {len(component)} files of '
                      f'{folder_of(table_path(component[0]), folders)}: ' + ', '.join(component) +
                      '\n    ' + '\n    '.join(links) +
                      '\n    cut it: move what both sides need into a header of its own, or lower,'
                      ' or let one side take a small interface')
    for i, known in enumerate(known_loops):
        if i not in still_looping:
            print(f'check-layers: note: the known loop {" ".join(sorted(known))} is cut; remove its line from '
                  'tools/layers.txt', file=sys.stderr)
    return faults


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--root', default=os.path.dirname(here), help='the repository (default: above tools/)')
    parser.add_argument('--table', default=os.path.join(here, 'layers.txt'))
    args = parser.parse_args()
    try:
        table, known_loops = read_table(args.table)
    except (OSError, TableError) as error:
        print(f'check-layers: {error}', file=sys.stderr)
        return 1
    faults = check(args.root, table, known_loops)
    for fault in faults:
        print(fault)
    if faults:
        print(f'\ncheck-layers: {len(faults)} fault(s); the allowed includes are in tools/layers.txt',
              file=sys.stderr)
        return 1
    print('check-layers: includes point down and no folder has a loop')
    return 0


if __name__ == '__main__':
    sys.exit(main())
