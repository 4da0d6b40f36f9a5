#!/usr/bin/env python3
"""include-graph.py - a drawing of the layer's includes, and its faults.

    python3 scripts/include-graph.py [--dot]

Reads every #include "..." under win32/ and draws two graphs: one of files
(a .h and the .cpp of the same name are one node) and one of folders. It
prints the circles (groups of nodes that include each other, directly or
not) and the upward arrows (a folder including one above it in ROOMS, the
order from the bottom up), and exits with status 1 if there is either.
--dot prints the folder graph in Graphviz form instead.
"""
import os
import re
import sys

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'win32')

# The rooms from the bottom up: a room may include only rooms below it.
ROOMS = ['include', 'base', 'trace', 'kernel32', 'gdi32', 'driver', 'driver/headless', 'driver/x11',
         'user32', 'start', 'loader']

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def sources():
    for folder, _, names in os.walk(ROOT):
        for name in sorted(names):
            if name.endswith(('.h', '.cpp', '.S')):
                path = os.path.join(folder, name)
                yield os.path.relpath(path, ROOT), open(path, encoding='utf-8').read()


def resolve(path, included):
    for candidate in (os.path.join(os.path.dirname(path), included), included, os.path.join('include', included)):
        if os.path.exists(os.path.join(ROOT, candidate)):
            return os.path.normpath(candidate)
    return None  # generated (def_exports.inc) or outside win32/


def module(path):
    return os.path.splitext(path)[0]


def folder(path):
    return os.path.dirname(path)


def circles(edges):
    """Strongly connected components of more than one node (Tarjan)."""
    index, low, stack, on, out = {}, {}, [], set(), []
    nodes = sorted(set(edges) | {b for bs in edges.values() for b in bs})

    def visit(v):
        index[v] = low[v] = len(index)
        stack.append(v)
        on.add(v)
        for w in sorted(edges.get(v, ())):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            group = []
            while True:
                w = stack.pop()
                on.discard(w)
                group.append(w)
                if w == v:
                    break
            if len(group) > 1:
                out.append(sorted(group))

    sys.setrecursionlimit(10000)
    for v in nodes:
        if v not in index:
            visit(v)
    return out


def main():
    files, folders = {}, {}
    for path, text in sources():
        for included in INCLUDE.findall(text):
            target = resolve(path, included)
            if target is None:
                continue
            a, b = module(path), module(target)
            if a != b:
                files.setdefault(a, set()).add(b)
            fa, fb = folder(path), folder(target)
            if fa != fb:
                folders.setdefault(fa, set()).add(fb)

    if '--dot' in sys.argv[1:]:
        print('digraph win32 {\n  rankdir=BT;')
        for a in sorted(folders):
            for b in sorted(folders[a]):
                print(f'  "{a}" -> "{b}";')
        print('}')
        return 0

    faults = 0
    for kind, edges in (('file', files), ('folder', folders)):
        found = circles(edges)
        print(f'{kind} circles: {len(found)}')
        for group in found:
            print('  ' + ' <-> '.join(group))
        faults += len(found)
    upward = []
    for a in sorted(folders):
        for b in sorted(folders[a]):
            if a not in ROOMS or b not in ROOMS:
                upward.append(f'{a} -> {b} (a folder ROOMS does not place)')
            elif ROOMS.index(b) > ROOMS.index(a):
                upward.append(f'{a} -> {b}')
    print(f'upward arrows: {len(upward)}')
    for arrow in upward:
        print('  ' + arrow)
    faults += len(upward)
    print('folders, each with what it includes:')
    for a in sorted(folders, key=lambda f: ROOMS.index(f) if f in ROOMS else -1):
        print(f'  {a} -> {", ".join(sorted(folders[a], key=lambda f: ROOMS.index(f) if f in ROOMS else -1))}')
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main())
