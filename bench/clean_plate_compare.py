#!/usr/bin/python3
"""The clean plate of five hand-held 24 MP shots: `stampwise-tool clean` and its plain OpenCV and
NumPy companion (clean_plate_companion.py) on the same five files in one run, side by side: time
of the work between reading and writing (MS), the whole process's wall and CPU time and peak
memory (/usr/bin/time -v), and how closely each plate matches the scene without its objects.

The shots are cut from the demo photo enlarged to a 6400 x 4268 scene, with fine texture of its
own: the target is the scene's middle 6000 x 4000, the others the scene seen shifted by up to
40 px and turned by up to 1 degree, with exposure 0.96 to 1.05, a little sensor noise, and each
an object of its own (in that shot alone); all saved as JPEG at quality 90. The plate matches
where it is within 8 levels of the scene without objects in every channel.

usage: clean_plate_compare.py BUILD_DIR [WORK_DIR]
"""
import math
import os
import re
import subprocess
import sys
import tempfile

import cv2
import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
W, H = 6000, 4000
ORIGIN = (200, 134)  # the target's frame in the scene
# Shot pixel -> target pixel: shift, turn in degrees about the frame's centre, exposure, and
# the object's box in the scene (x, y, w, h) with its colour.
SHOTS = [
    ((0.0, 0.0), 0.0, 1.00, (900, 700, 520, 760), (40, 60, 200)),
    ((33.0, -21.5), 0.8, 0.96, (2600, 1500, 600, 820), (200, 180, 30)),
    ((-24.4, 30.1), -0.6, 1.03, (4300, 900, 480, 700), (30, 200, 60)),
    ((12.7, 37.5), 0.3, 0.98, (1800, 2700, 700, 560), (220, 60, 220)),
    ((-39.0, -6.2), -1.0, 1.05, (4700, 2800, 560, 640), (240, 240, 240)),
]


def truth(shift, degrees):
    a = math.radians(degrees)
    c, s = math.cos(a), math.sin(a)
    cx, cy = (W - 1) / 2, (H - 1) / 2
    return np.array([[c, -s, cx + shift[0] - c * cx + s * cy],
                     [s, c, cy + shift[1] - s * cx - c * cy], [0, 0, 1]])


def draw_object(img, box, colour, seed):
    """Something that walked into one shot: a textured body and a head, not a flat patch."""
    x, y, w, h = box
    rng = np.random.default_rng(seed)
    mask = np.zeros(img.shape[:2], np.uint8)
    cv2.ellipse(mask, (x + w // 2, y + h // 5), (w // 5, h // 6), 0, 0, 360, 255, -1)
    cv2.rectangle(mask, (x + w // 6, y + h // 3), (x + 5 * w // 6, y + h), 255, -1)
    yy, xx = np.mgrid[y:y + h, x:x + w]
    stripes = 40 * np.sin(xx / 9.0 + yy / 23.0)[..., None]
    tex = np.clip(np.array(colour)[None, None, :] + stripes
                  + rng.normal(0, 12, (h, w, 3)), 0, 255).astype(np.uint8)
    region = img[y:y + h, x:x + w]
    m = mask[y:y + h, x:x + w] > 0
    region[m] = tex[m]
    return mask


def make_shots(work):
    demo = cv2.imread(os.path.join(HERE, "..", "data", "demo", "source.jpg"), cv2.IMREAD_COLOR)
    scene = cv2.resize(demo, (6400, 4268), interpolation=cv2.INTER_CUBIC).astype(np.float32)
    rng = np.random.default_rng(1)
    # Fine texture a 24 MP sensor sees and an enlarged photo lacks.
    scene += cv2.GaussianBlur(rng.normal(0, 10, scene.shape[:2]).astype(np.float32), (0, 0), 1.0)[..., None]
    scene = np.clip(scene, 0, 255).astype(np.uint8)
    x0, y0 = ORIGIN
    clean = scene[y0:y0 + H, x0:x0 + W].copy()
    masks, files = [], []
    for i, (shift, degrees, gain, box, colour) in enumerate(SHOTS):
        seen = scene.copy()
        mask = draw_object(seen, box, colour, i)
        masks.append(mask[y0:y0 + H, x0:x0 + W] > 0)
        to_scene = np.array([[1, 0, x0], [0, 1, y0], [0, 0, 1]]) @ truth(shift, degrees)
        shot = cv2.warpPerspective(seen, to_scene, (W, H), flags=cv2.INTER_CUBIC | cv2.WARP_INVERSE_MAP,
                                   borderMode=cv2.BORDER_REFLECT).astype(np.float32)
        shot = shot * gain + rng.normal(0, 1.5, shot.shape).astype(np.float32)
        name = os.path.join(work, f"shot{i}.jpg")
        cv2.imwrite(name, np.clip(shot + 0.5, 0, 255).astype(np.uint8), [cv2.IMWRITE_JPEG_QUALITY, 90])
        files.append(name)
        del seen, shot
    return files, clean, masks


def run(cmd):
    p = subprocess.run(["/usr/bin/time", "-v"] + cmd, capture_output=True, text=True)
    err = p.stderr
    def field(label):
        m = re.search(re.escape(label) + r":\s*(\S+)", err)
        return m.group(1) if m else "?"
    wall = field("Elapsed (wall clock) time (h:mm:ss or m:ss)")
    parts = [float(v) for v in wall.split(":")] if wall != "?" else [0]
    seconds = sum(v * 60 ** (len(parts) - 1 - i) for i, v in enumerate(parts))
    ms = re.search(r"^MS (\d+)", p.stdout, re.M)
    return {"code": p.returncode, "out": p.stdout, "ms": int(ms.group(1)) if ms else None,
            "wall": seconds, "cpu": float(field("User time (seconds)")) + float(field("System time (seconds)")),
            "rss_mb": int(field("Maximum resident set size (kbytes)")) / 1024}


def quality(plate, clean, masks):
    diff = np.abs(plate.astype(np.int16) - clean.astype(np.int16)).max(axis=2)
    within = diff <= 8
    return float(within.mean()), [float(within[m].mean()) for m in masks]


def main(argv):
    if len(argv) < 1:
        print(__doc__, file=sys.stderr)
        return 1
    tool = os.path.join(argv[0], "tools", "stampwise-tool")
    work = argv[1] if len(argv) > 1 else tempfile.mkdtemp(prefix="clean-plate-")
    files, clean, masks = make_shots(work)
    shot_bytes = len(files) * W * H * 3
    results = {}
    for name, cmd in [
        ("stampwise-tool clean", [tool, "clean"] + files + ["--out", os.path.join(work, "ours.bmp")]),
        ("companion (OpenCV+NumPy)", ["/usr/bin/python3", os.path.join(HERE, "clean_plate_companion.py")]
         + files + ["--out", os.path.join(work, "companion.bmp")]),
    ]:
        r = run(cmd)
        out = os.path.join(work, "ours.bmp" if name.startswith("stampwise") else "companion.bmp")
        plate = cv2.imread(out, cv2.IMREAD_COLOR) if r["code"] == 0 else None
        r["quality"] = quality(plate, clean, masks) if plate is not None else None
        results[name] = r
        print(f"== {name}: exit {r['code']}\n{r['out'].rstrip()}")
    print(f"\nshots: 5 x {W} x {H} JPEG q90 in {work}; their pixels {shot_bytes / 2**20:.0f} MiB")
    print(f"{'':26} {'MS':>8} {'wall s':>8} {'CPU s':>8} {'peak MiB':>9} {'x shots':>8} {'<=8 all':>8}  <=8 per object")
    for name, r in results.items():
        q = r["quality"]
        per = " ".join(f"{v * 100:.2f}" for v in q[1]) if q else "-"
        print(f"{name:26} {r['ms'] or 0:>8} {r['wall']:>8.2f} {r['cpu']:>8.2f} {r['rss_mb']:>9.0f} "
              f"{r['rss_mb'] * 2**20 / shot_bytes:>8.2f} {q[0] * 100 if q else 0:>7.2f}%  {per}")
    ours, theirs = results["stampwise-tool clean"], results["companion (OpenCV+NumPy)"]
    if ours["ms"] and theirs["ms"]:
        print(f"ours / companion: MS {ours['ms'] / theirs['ms']:.2f}, wall {ours['wall'] / theirs['wall']:.2f}, "
              f"CPU {ours['cpu'] / theirs['cpu']:.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
