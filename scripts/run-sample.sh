#!/usr/bin/env bash
# Installs what is missing, builds, and grids the sample data set shipped in
# examples/ (600 depth samples and one fault) into build/sample/sample.grd,
# a DSAA grid that GIS tools read (gdalinfo build/sample/sample.grd).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j"$(nproc)" --target grid_sample halvern
mkdir -p build/sample
build/release/examples/grid_sample examples/sample_points.csv \
  build/sample/sample.grd 101 examples/sample_faults.bln
