#!/usr/bin/env python3
"""Writes examples/sample_points.csv: 600 synthetic depth samples of a gently
folded horizon cut by the fault of examples/sample_faults.bln.

The horizon is a regional rise to the east with a broad low in the west and
a dome in the east. East of the fault (to the right of its line from
(460, 100) to (340, 700)) the horizon lies deeper by the throw, 45 m at the
fault's middle and tapering to nothing at its tips, so the surface is
continuous everywhere except across the fault itself. Every sample takes the
surface of its own side, plus noise of at most 0.25 m.

    python3 examples/make_sample_points.py > examples/sample_points.csv

The same seed gives the same file on every run.
"""
import math
import random

FAULT_A = (460.0, 100.0)
FAULT_B = (340.0, 700.0)
THROW = 45.0


def horizon(x, y):
    """The horizon without the fault: depth in metres, increasing eastwards."""
    z = 1185.0 + 0.085 * x + 6.0 * math.sin(y / 140.0)
    z -= 22.0 * math.exp(-((x - 180.0) ** 2 + (y - 450.0) ** 2) / (2 * 170.0 ** 2))
    z += 24.0 * math.exp(-((x - 850.0) ** 2 + (y - 370.0) ** 2) / (2 * 150.0 ** 2))
    return z


def throw(x, y):
    """How much deeper the horizon lies at (x, y) for the fault: the throw
    times 4 s (1 - s), s the position of (x, y) along the fault, to the right
    of it (east) and within its length; 0 elsewhere."""
    ux, uy = FAULT_B[0] - FAULT_A[0], FAULT_B[1] - FAULT_A[1]
    wx, wy = x - FAULT_A[0], y - FAULT_A[1]
    right = ux * wy - uy * wx < 0.0
    s = (wx * ux + wy * uy) / (ux * ux + uy * uy)
    if not right or s <= 0.0 or s >= 1.0:
        return 0.0
    return THROW * 4.0 * s * (1.0 - s)


def main():
    rng = random.Random(20261216)
    print("# x,y,z: depth samples of a gently folded horizon cut by the fault in sample_faults.bln "
          "(synthetic; made by make_sample_points.py)")
    for _ in range(600):
        x = rng.uniform(0.0, 1000.0)
        y = rng.uniform(0.0, 800.0)
        z = horizon(x, y) + throw(x, y) + rng.uniform(-0.25, 0.25)
        print(f"{x:.2f},{y:.2f},{z:.3f}")


if __name__ == "__main__":
    main()
