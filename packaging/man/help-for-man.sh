#!/bin/sh
# Runs a program for help2man, which takes the synopsis from "Usage:" and
# the lines after it that start with "or:". The programs align their further
# usage lines under the first instead, so those lines are turned into "or:"
# lines here; everything else passes through unchanged.
#
# usage: help-for-man.sh PROGRAM OPTION
"$1" "$2" | sed 's/^       \([a-z]\)/  or:  \1/'
