#!/bin/sh
# Ends the tests' wineserver and every program still running in the prefix.
WINEPREFIX="$1" wineserver -k 2>/dev/null
exit 0
