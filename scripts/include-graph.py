#!/usr/bin/env python3
"""include-graph.py - a drawing of the layer's and the tools' includes, and their faults.

    python3 scripts/include-graph.py [--dot]

Reads every #include "..." under win32/ and under tools/ and draws, for
each tree, two graphs: one of files (a .h and the .cpp of the same name
are one node) and one of folders. It prints the circles (groups of nodes
that include each other, directly or not) and the upward arrows (a folder
including one above it in the tree's rooms, the order from the bottom
up), and exits with status 1 if there is either. --dot prints the folder
graphs in Graphviz form instead.
"""
import os
import re
import sys

TOP = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..')

# Each tree's rooms from the bottom up: a room may include only rooms below
# it. The layer's includes are found beside the file, from the tree's top or
# in include/; the tools' from tools/ (the card and the command line both
# tools read, then zantbug-verdict, then zantbug-check, which judges
# through it).
TREES = {
    'win32': ['include', 'base', 'trace', 'kernel32', 'gdi32', 'driver', 'driver/headless', 'driver/x11',
              'user32', 'start', 'loader'],
    'tools': ['card', 'cli', 'verdict', 'check'],
}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def sources(root):
    for folder, _, names in sorted(os.walk(root)):
        for name in sorted(names):
            if name.endswith(('.h', '.cpp', '.S')):
                path = os.path.join(folder, name)
                yield os.path.relpath(path, root), open(path, encoding='utf-8').read()


def resolve(root, path, included):
    for candidate in (os.path.join(os.path.dirname(path), included), included, os.path.join('include', included)):
        if os.path.exists(os.path.join(root, candidate)):
            return os.path.normpath(candidate)
    return None  # generated (def_exports.inc) or outside the tree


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


def graphs(root):
    files, folders = {}, {}
    for path, text in sources(root):
        for included in INCLUDE.findall(text):
            target = resolve(root, path, included)
            if target is None:
                continue
            a, b = module(path), module(target)
            if a != b:
                files.setdefault(a, set()).add(b)
            fa, fb = folder(path), folder(target)
            if fa != fb:
                folders.setdefault(fa, set()).add(fb)
    return files, folders


def faults_of(tree, rooms, files, folders):
    """Prints the tree's circles and upward arrows; returns how many."""
    faults = 0
    for kind, edges in (('file', files), ('folder', folders)):
        found = circles(edges)
        print(f'{tree}: {kind} circles: {len(found)}')
        for group in found:
            print('  ' + ' <-> '.join(group))
        faults += len(found)
    upward = []
    for a in sorted(folders):
        for b in sorted(folders[a]):
            if a not in rooms or b not in rooms:
                upward.append(f'{a} -> {b} (a folder the rooms do not place)')
            elif rooms.index(b) > rooms.index(a):
                upward.append(f'{a} -> {b}')
    print(f'{tree}: upward arrows: {len(upward)}')
    for arrow in upward:
        print('  ' + arrow)
    faults += len(upward)
    place = lambda f: rooms.index(f) if f in rooms else -1
    print(f'{tree}: folders, each with what it includes:')
    for a in sorted(folders, key=place):
        print(f'  {a} -> {", ".join(sorted(folders[a], key=place))}')
    return faults


def main():
    dot = '--dot' in sys.argv[1:]
    faults = 0
    for tree, rooms in TREES.items():
        files, folders = graphs(os.path.join(TOP, tree))
        if dot:
            print(f'digraph {tree} {{\n  rankdir=BT;')
            for a in sorted(folders):
                for b in sorted(folders[a]):
                    print(f'  "{a}" -> "{b}";')
            print('}')
            continue
        faults += faults_of(tree, rooms, files, folders)
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main())
