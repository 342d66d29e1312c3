#!/bin/sh
# Renders each manual page (plain or gzipped) with every groff warning on; any warning fails.
status=0
for page in "$@"; do
  case "$page" in
    *.gz) warnings=$(gzip -dc "$page" | groff -ww -z -man -Tutf8 2>&1) ;;
    *) warnings=$(groff -ww -z -man -Tutf8 "$page" 2>&1) ;;
  esac
  if [ $? -ne 0 ] || [ -n "$warnings" ]; then
    echo "$page:"
    echo "$warnings"
    status=1
  fi
done
exit $status
