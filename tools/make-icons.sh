#!/usr/bin/env bash
# Renders icons/icon.svg into the PNG sizes the program and its desktop entry use. Run it after
# changing the SVG and commit the PNGs (the build does not need librsvg then).
set -euo pipefail
cd "$(dirname "$0")/../icons"
render() { vips thumbnail icon.svg "$1" "$2" --height "$2"; }
render 32x32.png 32
render 128x128.png 128
render 128x128@2x.png 256
render icon.png 512
