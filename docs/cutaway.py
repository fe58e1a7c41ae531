#!/usr/bin/env python3
"""Draws a saved mesh with a corner cut away, its tets coloured by size. Needs only numpy.

    build/examples/mesh_case -o mesh.dat && docs/cutaway.py mesh.dat docs/cutaway.png
"""
import re
import struct
import sys
import zlib

import numpy as np

SIZE, OVERSAMPLING = 640, 3
BOUNDARY, SMALLEST, LARGEST, INK = np.array([[176, 202, 230], [232, 72, 52], [255, 222, 120], [38, 44, 56]], float)
TO_EYE, TO_LIGHT = (v / np.linalg.norm(v) for v in np.array([[1, 0.72, 0.62], [0.75, 0.25, 1]]))
CUT_FROM = [0.5, 0, 0.5]  # The lower corner of what is cut away, in fractions of the bounding box.


def read_matrix(text, name, dtype):
    rows, body = re.search(rf"^{name}\n\d+ x (\d+)\[([^]]*)]", text, re.MULTILINE).groups()
    return np.array(body.split(), dtype).reshape(-1, int(rows))


def surface(tets):
    """The faces that only one of the tets has, each with its nodes in increasing order, and the index of that tet."""
    faces = np.sort(tets[:, [[1, 2, 3], [0, 2, 3], [0, 1, 3], [0, 1, 2]]].reshape(-1, 3))
    faces, first, counts = np.unique(faces, axis=0, return_index=True, return_counts=True)
    return faces[counts == 1], first[counts == 1] // 4


def project(pos, width):
    """Pixel column, pixel row and height towards the eye of each node."""
    right = np.cross([0, 0, 1], TO_EYE)
    right /= np.linalg.norm(right)
    seen = pos @ np.array([right, np.cross(right, TO_EYE), TO_EYE]).T
    low, high = seen.min(axis=0), seen.max(axis=0)
    return (seen - (low + high) / 2) * 0.96 * width / max((high - low)[:2]) + width / 2


def draw_triangle(image, heights, corners, colour):
    (x0, y0), (x1, y1) = corners[:, :2].min(axis=0).astype(int), corners[:, :2].max(axis=0).astype(int) + 1
    y, x = np.mgrid[y0:y1, x0:x1] + 0.5
    starts, sides = corners[[1, 2, 0]], corners[[2, 0, 1]] - corners[[1, 2, 0]]
    areas = np.array([side[0] * (y - start[1]) - side[1] * (x - start[0]) for start, side in zip(starts, sides)])
    area = areas[:, 0, 0].sum()
    if abs(area) < 1:
        return
    height = np.tensordot(corners[:, 2], areas / area, 1)
    inset = (areas * np.sign(area) / np.hypot(*sides[:, :2].T)[:, None, None]).min(axis=0)
    visible = (inset >= 0) & (height > heights[y0:y1, x0:x1])
    heights[y0:y1, x0:x1][visible] = height[visible]
    image[y0:y1, x0:x1][visible] = np.where(inset[visible, None] < 0.35 * OVERSAMPLING, INK, colour)


def write_png(path, image):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    header = struct.pack(">IIBBBBB", image.shape[1], image.shape[0], 8, 2, 0, 0, 0)
    pixels = zlib.compress(b"".join(b"\0" + row.tobytes() for row in image.astype(np.uint8)), 9)
    with open(path, "wb") as file:
        file.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", pixels) + chunk(b"IEND", b""))


def main(mesh_path, picture_path):
    with open(mesh_path) as file:
        text = file.read()
    pos, tets = read_matrix(text, "pos", float), read_matrix(text, "connectM", int)
    boundary = set(map(tuple, surface(tets)[0]))
    low, high = pos.min(axis=0), pos.max(axis=0)
    tets = tets[(pos[tets].mean(axis=1) < low + (high - low) * CUT_FROM).any(axis=1)]
    sizes = np.cbrt(abs(np.linalg.det(pos[tets[:, 1:]] - pos[tets[:, :1]])))
    colours = SMALLEST + np.interp(sizes, np.percentile(sizes, [5, 90]), [0, 1])[:, None] * (LARGEST - SMALLEST)

    width = SIZE * OVERSAMPLING
    image, heights = np.full((width, width, 3), 255.0), np.full((width, width), -np.inf)
    seen = project(pos, width)
    for face, tet in zip(*surface(tets)):
        a, b, c = pos[face]
        normal = np.cross(b - a, c - a)
        light = 0.6 + 0.4 * abs(normal @ TO_LIGHT) / np.linalg.norm(normal)
        draw_triangle(image, heights, seen[face], light * (BOUNDARY if tuple(face) in boundary else colours[tet]))
    write_png(picture_path, image.reshape(SIZE, OVERSAMPLING, SIZE, OVERSAMPLING, 3).mean(axis=(1, 3)))


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(*sys.argv[1:])
