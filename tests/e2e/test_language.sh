#!/usr/bin/env bash
# The page's language follows the user's locale; a locale that names no
# language (C.UTF-8 is Debian's minimal default) gives the same valid tag as
# plain C, so the page's Intl formatting works.
source "$(dirname "$0")/lib.sh"
under_display
port=$(free_port)
export TOLVANE_TEST_PANEL_URL="http://127.0.0.1:$port/panel"

# locale, then the language the page must see.
while read -r locale expected; do
    LANGUAGE='' LC_ALL='' LC_MESSAGES='' LANG=$locale start_program
    got=$(page 'navigator.language')
    [ "$got" = "\"$expected\"" ] || fail "$locale: navigator.language is $got, expected $expected"
    intl=$(ctl "call try { return new Intl.DateTimeFormat(navigator.language).resolvedOptions().locale } catch (e) { return String(e) }")
    [ "$intl" = "\"$expected\"" ] || fail "$locale: Intl.DateTimeFormat(navigator.language): $intl"
    stop_program
    pass "$locale gives $expected"
done <<'ROWS'
C.UTF-8 en-US
C en-US
tr_TR.UTF-8 tr-TR
ROWS
