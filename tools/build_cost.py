#!/usr/bin/env python3
"""What a build cost, from ninja's log: CPU-minutes per folder and the slowest steps.

    tools/build_cost.py [build/.ninja_log] [--top N]

Each step's time is its wall time in the log (end - start), so the sum is the
CPU time of the build as long as no step runs more than one thread (compiles
and links do not). A step built more than once counts with its latest run only,
so after an incremental build the figures describe the tree as a whole.
A step's folder is the part of its output path before CMakeFiles/ (e.g.
tests/features, src/storage), or the output's own folder for other outputs.
"""
import argparse
import os
import sys
from collections import defaultdict


def read_log(path):
    """{output: (start_ms, end_ms)} of each step's latest run. A step with several
    outputs is logged once per output with the same times and command: it counts once."""
    build_dir = os.path.dirname(os.path.abspath(path)) + '/'
    runs = {}
    with open(path, encoding='utf-8') as log:
        first = log.readline()
        if not first.startswith('# ninja log v'):
            raise SystemExit(f'{path}: not a ninja log')
        for line in log:
            fields = line.rstrip('\n').split('\t')
            if len(fields) < 5:
                continue
            start, end, output, command = int(fields[0]), int(fields[1]), fields[3], fields[4]
            if output.startswith(build_dir):
                output = output[len(build_dir):]
            runs[output] = (start, end, command)
    steps = {}
    seen = set()
    for output, (start, end, command) in sorted(runs.items()):
        if (start, end, command) not in seen:
            seen.add((start, end, command))
            steps[output] = (start, end)
    return steps


def folder_of(output):
    parts = output.split('/')
    if 'CMakeFiles' in parts:
        parts = parts[:parts.index('CMakeFiles')]
    else:
        parts = parts[:-1]
    # A target's generated sources (moc, rcc) belong to its folder.
    while parts and parts[-1].endswith('_autogen'):
        parts = parts[:-1]
    return '/'.join(parts) or '.'


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument('log', nargs='?', default='build/.ninja_log')
    parser.add_argument('--top', type=int, default=15, help='how many of the slowest steps to list (default 15)')
    args = parser.parse_args()

    steps = read_log(args.log)
    if not steps:
        print(f'{args.log}: no steps')
        return 1
    per_folder = defaultdict(lambda: [0, 0])  # ms, steps
    for output, (start, end) in steps.items():
        entry = per_folder[folder_of(output)]
        entry[0] += end - start
        entry[1] += 1
    total = sum(ms for ms, _ in per_folder.values())
    span = max(end for _, end in steps.values()) - min(start for start, _ in steps.values())

    print(f'{args.log}: {len(steps)} steps, {total / 60000:.1f} CPU-minutes, '
          f'{span / 60000:.1f} minutes from first start to last end')
    print()
    print(f'{"CPU-min":>8} {"share":>6} {"steps":>6}  folder')
    for folder, (ms, count) in sorted(per_folder.items(), key=lambda item: -item[1][0]):
        if ms < 500 and count < 5:
            continue
        print(f'{ms / 60000:8.2f} {100 * ms / total:5.1f}% {count:6d}  {folder}')
    print()
    print(f'The {args.top} slowest steps:')
    print(f'{"seconds":>8}  output')
    for output, (start, end) in sorted(steps.items(), key=lambda item: item[1][0] - item[1][1])[:args.top]:
        print(f'{(end - start) / 1000:8.1f}  {output}')
    return 0


if __name__ == '__main__':
    sys.exit(main())
