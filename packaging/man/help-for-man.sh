#!/bin/sh
# Runs a program for help2man. help2man makes a section of its own only of
# a few headings it knows ("Options:", "Examples:") and of a line
# "*Name*"; the programs' "Exit status:" heading is turned into such a
# line here, so that the exit statuses get their section instead of
# trailing the options. Everything else passes through unchanged.
#
# usage: help-for-man.sh PROGRAM OPTION
"$1" "$2" | sed 's/^Exit status:$/*Exit status*/'
