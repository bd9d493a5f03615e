#!/bin/sh
# Serves the web page (build-web/site, made by `cmake --build --preset web`)
# on http://127.0.0.1:PORT/ (default 8000) for trying it; Ctrl+C stops it.
set -eu
cd "$(dirname "$0")/.."
site=${SITE_DIR:-build-web/site}
if [ ! -f "$site/index.html" ]; then
  echo "serve-web: no $site/index.html; build it with: cmake --preset web && cmake --build --preset web" >&2
  exit 1
fi
exec node web/serve.mjs "$site" "${1:-8000}"
