#!/usr/bin/env bash
# Installs what is missing, builds, and runs halvern on the sample data set
# shipped in examples/: 600 depth samples, one fault and a border polygon.
# The map document goes to build/sample/map.gpkg (GeoPackage: the grid as a
# raster, the border, fault and contour lines as vector layers); the run's
# output is printed as it goes. Extra arguments are passed on to halvern,
# e.g. scripts/run-sample.sh -o build/sample/map.grd
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j"$(nproc)" --target halvern
mkdir -p build/sample

build/release/app/halvern -s examples/sample_points.csv -a examples/sample_faults.bln \
  -b examples/sample_border.geojson -o build/sample/map.gpkg "$@"
