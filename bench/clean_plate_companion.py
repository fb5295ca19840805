#!/usr/bin/python3
"""The clean plate written plainly with OpenCV and NumPy, the companion of `stampwise-tool clean`.

ORB features of each shot and the target at full size, a brute-force Hamming match with the ratio
test, a RANSAC homography, the whole shot warped onto a copy of the target (bicubic, the target's
pixels kept where the shot does not reach), and numpy.median over the stack of the target and the
warped shots. Prints per shot SHOT<TAB>aligned|unaligned<TAB>RESIDUAL, then MS for the part
between reading and writing, like the tool.

usage: clean_plate_companion.py TARGET SHOT... --out PLATE
"""
import sys
import time

import cv2
import numpy as np


def main(argv):
    if "--out" not in argv or argv.index("--out") + 1 >= len(argv):
        print(__doc__, file=sys.stderr)
        return 1
    out = argv[argv.index("--out") + 1]
    files = [a for i, a in enumerate(argv) if a != "--out" and (i == 0 or argv[i - 1] != "--out")]
    target = cv2.imread(files[0], cv2.IMREAD_COLOR)
    shots = [cv2.imread(f, cv2.IMREAD_COLOR) for f in files[1:]]
    start = time.perf_counter()
    orb = cv2.ORB_create(nfeatures=4000)
    grey = cv2.cvtColor(target, cv2.COLOR_BGR2GRAY)
    kt, dt = orb.detectAndCompute(grey, None)
    matcher = cv2.BFMatcher(cv2.NORM_HAMMING)
    stack = [target]
    for name, shot in zip(files[1:], shots):
        ks, ds = orb.detectAndCompute(cv2.cvtColor(shot, cv2.COLOR_BGR2GRAY), None)
        good = [m[0] for m in matcher.knnMatch(ds, dt, k=2)
                if len(m) == 2 and m[0].distance < 0.75 * m[1].distance]
        h = None
        if len(good) >= 20:
            src = np.float32([ks[m.queryIdx].pt for m in good])
            dst = np.float32([kt[m.trainIdx].pt for m in good])
            h, inliers = cv2.findHomography(src, dst, cv2.RANSAC, 3.0)
        if h is None:
            print(f"{name}\tunaligned\t0.000")
            continue
        kept = inliers.ravel() == 1
        moved = cv2.perspectiveTransform(src[kept].reshape(-1, 1, 2), h).reshape(-1, 2)
        residual = float(np.sqrt(np.mean(np.sum((moved - dst[kept]) ** 2, axis=1))))
        print(f"{name}\taligned\t{residual:.3f}")
        warped = target.copy()
        cv2.warpPerspective(shot, h, (target.shape[1], target.shape[0]), warped,
                            cv2.INTER_CUBIC, cv2.BORDER_TRANSPARENT)
        stack.append(warped)
    if len(stack) < 3:
        return 3
    plate = np.median(np.stack(stack), axis=0).round().astype(np.uint8)
    ms = (time.perf_counter() - start) * 1000
    cv2.imwrite(out, plate)
    print(f"MS {ms:.0f}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
