#!/bin/sh
# Runs one Windows program of the build under Wine; the test harness sets WINEPREFIX and WINEARCH.
exec wine "$@"
