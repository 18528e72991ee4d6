#!/usr/bin/env python3
"""Checks that includes point down the layers, that no folder has an include loop,
and that tools/layers.txt and the CMake links describe the same layers.

The table (tools/layers.txt) is the one description of the layers; it is written
by hand because it also orders the wings of a folder, which share one library
and which CMake cannot tell apart. The CMake links are not generated from it
(they also say what a library hands on to whoever links it, and name the outside
libraries), so this check holds them to the table instead:

  - Includes. Every #include "..." and every #include <...> that names a file of
    the repository, in the .h, .hh, .hpp, .cpp and .inc files of src/ and
    tests/support/, is mapped to the folder (or wing) of the table holding it;
    an include of a folder the including folder may not include fails.
  - Loops. A loop of includes between files of one folder fails: a header and
    its source count as one file, so a.cpp including b.h while b.cpp includes
    a.h is a loop. One loop, named in ALLOWED_LOOP below, is let through while
    it is being taken apart; no other can be, and the table cannot name any.
  - The table. A folder that names a folder naming it back (directly or further
    down) fails: the layers would not point down.
  - The links. For each folder library (orvane_folder_library in src/), the
    libraries it depends on through LINK and PRIVATE_LINK (and any later
    target_link_libraries of it), followed to the bottom, must be exactly the
    libraries of the folders the table lets it include, wings counted as their
    folder's library. A link the table does not allow fails, and so does a
    folder the table allows but no link reaches. Both sides are compared after
    following them down, so a line may name only the next floor.

Usage: tools/check_layers.py [--root DIR] [--table FILE]
Exits 0 when everything is in order, 1 with one line per fault otherwise.
"""

import argparse
import glob
import os
import re
import sys
from collections import defaultdict

INCLUDE = re.compile(r'^\s*#\s*include\s*(?:"([^"]+)"|<([^>]+)>)')
EXTENSIONS = ('.h', '.hh', '.hpp', '.cpp', '.inc')
SCANNED = ('src', 'tests/support')
# Includes are written from these roots ("chat/room_messages.h",
# "support/ws_peer.h"); a bare quoted name is looked up beside the including file first.
INCLUDE_ROOTS = ('src', 'tests')
# The one include loop let through (files of one folder, without extension): the
# message list view and its pointer handling call each other until the
# conversation's change-stream rework takes them apart. Empty it once it is cut.
ALLOWED_LOOP = frozenset({
    'features/conversation/message_list_view',
    'features/conversation/message_list_interaction',
})
LIBRARY_PREFIX = 'orvane_'


class TableError(Exception):
    pass


def read_table(path):
    """Returns {folder: [folders it names]}; fails on a malformed line or a cycle."""
    table = {}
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
                raise TableError(f'{path}:{number}: the table lets no include loop through; '
                                 'cut the loop instead')
            if folder in table:
                raise TableError(f'{path}:{number}: {folder} is listed twice')
            table[folder] = [b.rstrip('/') for b in below.split()]
    for folder, below in table.items():
        for b in below:
            if b not in table:
                raise TableError(f'{path}: {folder} names {b}, which has no line of its own')
    for component in strongly_connected(list(table), {f: set(b) for f, b in table.items()}):
        if len(component) > 1 or component[0] in table[component[0]]:
            raise TableError(f'{path}: the layers go round in a circle between ' + ', '.join(component) +
                             ': each of them may include the others, so none is below another')
    return table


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


def resolve(root, including, target, quoted=True):
    """The repository path an include names, or None for a header from elsewhere.
    Only a quoted include is looked up beside the including file."""
    if quoted:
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


def cmake_calls(text, command):
    """The argument lists of every call of a CMake command in a file's text."""
    text = '\n'.join(line.split('#', 1)[0] for line in text.splitlines())
    for match in re.finditer(r'\b' + command + r'\s*\(([^)]*)\)', text, re.IGNORECASE):
        yield match.group(1).split()


def folder_libraries(root):
    """{library: (its folder relative to src/, its CMake file, [libraries it links])} of src/."""
    libraries = {}
    files = sorted(glob.glob(os.path.join(root, 'src', '**', 'CMakeLists.txt'), recursive=True))
    for path in files:
        with open(path, encoding='utf-8') as f:
            text = f.read()
        rel = os.path.relpath(os.path.dirname(path), root).replace(os.sep, '/')
        folder = table_path(rel) if rel != 'src' else '.'
        for args in cmake_calls(text, 'orvane_folder_library'):
            if args:
                libraries[LIBRARY_PREFIX + args[0]] = (folder, os.path.relpath(path, root), [])
    # Links come from the call itself and from any target_link_libraries of a
    # folder library, here or in cmake/.
    files += sorted(glob.glob(os.path.join(root, 'cmake', '*.cmake')))
    for path in files:
        with open(path, encoding='utf-8') as f:
            text = f.read()
        for command, prefix in (('orvane_folder_library', LIBRARY_PREFIX), ('target_link_libraries', '')):
            for args in cmake_calls(text, command):
                name = prefix + args[0] if args else None
                if name in libraries:
                    libraries[name][2].extend(a for a in args[1:] if a.startswith(LIBRARY_PREFIX) and a != name)
    return libraries


def closure(start, edges):
    seen, todo = set(), list(edges.get(start, ()))
    while todo:
        node = todo.pop()
        if node not in seen:
            seen.add(node)
            todo.extend(edges.get(node, ()))
    seen.discard(start)
    return seen


def check_links(root, table):
    """Faults where a folder library's links and the table's line for it disagree."""
    libraries = folder_libraries(root)
    library_of_folder = {folder: name for name, (folder, _, _) in libraries.items()}
    faults = []
    for name, (folder, cmake, _) in sorted(libraries.items()):
        if folder not in table:
            faults.append(f'{cmake}: {name} is built from src/{folder}, which has no line in tools/layers.txt')

    def library_of(folder):
        # A wing has no CMake file of its own and is built into its folder's library.
        while folder not in library_of_folder and '/' in folder:
            folder = folder.rsplit('/', 1)[0]
        return library_of_folder.get(folder)

    allowed = allowed_sets(table)
    by_table = defaultdict(set)
    for folder in table:
        own = library_of(folder)
        if own is not None:
            by_table[own] |= {library_of(f) for f in allowed[folder]} - {None, own}
    links = {name: [l for l in linked if l in libraries] for name, (_, _, linked) in libraries.items()}
    for name, (folder, cmake, _) in sorted(libraries.items()):
        if folder not in table:
            continue
        by_cmake = closure(name, links)
        for extra in sorted(by_cmake - by_table[name]):
            faults.append(f'{cmake}: {name} links {extra} (directly or through what it links), which '
                          f'tools/layers.txt does not let {folder} include')
        for missing in sorted(by_table[name] - by_cmake):
            faults.append(f'tools/layers.txt lets {folder} include src/{libraries[missing][0]}, but {cmake} '
                          f'does not link {missing} (directly or through what it links)')
    return faults


def check(root, table, allowed_loop=ALLOWED_LOOP):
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
            quoted = match.group(1) is not None
            target = match.group(1) if quoted else match.group(2)
            resolved = resolve(root, rel, target, quoted)
            # A generated header ("base/app_localizations_accessors.inc") still
            # belongs to the folder its path names.
            named = table_path(resolved) if resolved else target
            theirs = folder_of(named, folders) if (resolved or '/' in target) else None
            if theirs is None:
                continue
            if theirs not in allowed[own]:
                may = ', '.join(sorted(allowed[own] - {own})) or 'nothing else'
                shown = f'"{target}"' if quoted else f'<{target}>'
                faults.append(f'{rel}:{number}: includes {shown} from {theirs}, which {own} may not include '
                              f'({own} may include: {may})')
                continue
            if resolved and theirs == own and unit_of(resolved) != unit_of(rel):
                a, b = unit_of(rel), unit_of(resolved)
                edges[a].add(b)
                where.setdefault((a, b), f'{rel}:{number}')
    units = sorted(set(edges) | {b for targets in edges.values() for b in targets})
    allowed_loop_seen = False
    for component in strongly_connected(units, edges):
        if len(component) < 2:
            continue
        members = set(component)
        if {table_path(m) for m in members} <= allowed_loop:
            allowed_loop_seen = True
            continue
        links = [f'{where[(a, b)]} -> {b}' for a in component for b in sorted(edges[a]) if b in members]
        faults.append(f'include loop between {len(component)} files of '
                      f'{folder_of(table_path(component[0]), folders)}: ' + ', '.join(component) +
                      '\n    ' + '\n    '.join(links) +
                      '\n    cut it: move what both sides need into a header of its own, or lower,'
                      ' or let one side take a small interface')
    if allowed_loop and not allowed_loop_seen:
        print(f'check-layers: note: the loop {" ".join(sorted(allowed_loop))} is cut; empty ALLOWED_LOOP in '
              'tools/check_layers.py', file=sys.stderr)
    return faults + check_links(root, table)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--root', default=os.path.dirname(here), help='the repository (default: above tools/)')
    parser.add_argument('--table', default=os.path.join(here, 'layers.txt'))
    args = parser.parse_args()
    try:
        table = read_table(args.table)
    except (OSError, TableError) as error:
        print(f'check-layers: {error}', file=sys.stderr)
        return 1
    faults = check(args.root, table)
    for fault in faults:
        print(fault)
    if faults:
        print(f'\ncheck-layers: {len(faults)} fault(s); the allowed includes are in tools/layers.txt',
              file=sys.stderr)
        return 1
    print('check-layers: includes point down, no folder has a loop, and the CMake links match the table')
    return 0


if __name__ == '__main__':
    sys.exit(main())
