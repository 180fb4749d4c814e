#!/bin/sh
# Strips the packaged programs as Debian's own packages are stripped (dh_strip): the symbols and debugging
# information go, and with them the .comment and .note sections that name the compiler.
exec strip --remove-section=.comment --remove-section=.note --strip-unneeded "$@"
