#!/usr/bin/env python3
"""Fails when a source of src/ compiles only inside its unity batch.

The libraries compile their sources in batches (cmake/OrvaneTargets.cmake,
orvane_unity), where a file also sees what the files before it included and
declared. This compiles every .cpp of src/ on its own (-fsyntax-only), with its
library's flags, and lists the files that do not.

    tools/check_sources_alone.py [--build build] [--jobs N] [file ...]

The flags come from the build folder's compile_commands.json (a configured
build, unity or not; the generated headers must exist, i.e. the build has run
once). Files given on the command line limit the check to them.
"""
import argparse
import json
import os
import re
import shlex
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SRC = os.path.join(ROOT, 'src') + os.sep


def unity_members(unity_file):
    """The sources a CMake unity file includes, in order."""
    members = []
    with open(unity_file, encoding='utf-8') as text:
        for line in text:
            match = re.match(r'\s*#include\s+"([^"]+)"', line)
            if match:
                members.append(match.group(1))
    return members


def syntax_command(arguments, source):
    """The compile command for one source, checking syntax only: no output, no dependency file."""
    command = []
    skip = False
    for argument in arguments:
        if skip:
            skip = False
            continue
        if argument in ('-o', '-MF', '-MT', '-MQ', '-c'):
            skip = True
            continue
        if argument in ('-MD', '-MMD'):
            continue
        command.append(argument)
    # The launcher (ccache) has nothing to cache here.
    if command and os.path.basename(command[0]) == 'ccache':
        command = command[1:]
    return command + ['-fsyntax-only', source]


def sources_with_commands(build):
    """{source: (directory, command)} for every .cpp of src/ the build compiles."""
    database = os.path.join(build, 'compile_commands.json')
    if not os.path.exists(database):
        raise SystemExit(f'{database} is missing: configure and build first (./scripts/build.sh)')
    sources = {}
    for entry in json.load(open(database, encoding='utf-8')):
        arguments = entry.get('arguments') or shlex.split(entry['command'])
        path = os.path.normpath(os.path.join(entry['directory'], entry['file']))
        members = unity_members(path) if os.sep + 'Unity' + os.sep in path else [path]
        for member in members:
            member = os.path.normpath(member)
            if member.startswith(SRC) and member.endswith('.cpp'):
                sources[member] = (entry['directory'], syntax_command(arguments, member))
    return sources


def check(item):
    source, (directory, command) = item
    result = subprocess.run(command, cwd=directory, capture_output=True, text=True)
    return source, result.returncode, result.stderr


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument('--build', default=os.path.join(ROOT, 'build'))
    parser.add_argument('--jobs', type=int, default=os.cpu_count())
    parser.add_argument('files', nargs='*')
    args = parser.parse_args()

    sources = sources_with_commands(args.build)
    if args.files:
        wanted = {os.path.abspath(f) for f in args.files}
        sources = {s: c for s, c in sources.items() if s in wanted}
    on_disk = set()
    for folder, _, files in os.walk(SRC):
        on_disk.update(os.path.join(folder, f) for f in files if f.endswith('.cpp'))
    unbuilt = sorted(on_disk - set(sources)) if not args.files else []

    failures = []
    with ThreadPoolExecutor(max_workers=args.jobs) as pool:
        for source, status, errors in pool.map(check, sorted(sources.items())):
            if status != 0:
                failures.append(source)
                first = [line for line in errors.splitlines() if ': error:' in line][:3]
                print(f'{os.path.relpath(source, ROOT)}:')
                for line in first:
                    print(f'    {line}')
    for source in unbuilt:
        print(f'{os.path.relpath(source, ROOT)}: not compiled by this build (no flags to check it with)')
    if failures:
        print(f'check-sources-alone: {len(failures)} of {len(sources)} sources compile only inside their batch; '
              'give them the includes and declarations they use')
        return 1
    print(f'check-sources-alone: each of the {len(sources)} sources of src/ compiles on its own')
    return 0


if __name__ == '__main__':
    sys.exit(main())
