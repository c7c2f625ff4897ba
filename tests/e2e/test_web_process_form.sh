#!/usr/bin/env bash
# A page that a form's POST produced is never posted again behind the
# user's back: not when its web process ends and the window comes back
# (once, or until its reloads run out), and not by F5 or Ctrl+R, which ask
# first. The desktop is dark here: the stopped page is too.
source "$(dirname "$0")/lib.sh"
under_display
start_wm

dark_portal

posts() { grep -cF '"POST /posted' "$TEST_HOME/server.log" || true; }
gets() { grep -cF '"GET /posted' "$TEST_HOME/server.log" || true; }
posts_are() { [ "$(posts)" -eq "$1" ]; }
web_process() { wp pids "$PROGRAM_PID" | head -n1; }
on_posted_page() { page_is 'location.href + typeof window.__marker' "\"${ORIGIN}/postedundefined\""; }
# post_form: the page sends a form by POST to /posted and shows the answer.
post_form() {
    ctl "call const f = document.createElement('form'); f.method = 'post'; f.action = '/posted';" \
        "const i = document.createElement('input'); i.name = 'randevu'; i.value = '1'; f.append(i);" \
        "document.body.append(f); f.submit()" >/dev/null
    wait_for 10 "the form's answer" on_posted_page
    ctl "call window.__marker = 1" >/dev/null
}
# kill_web_process N: the web process is killed; its Nth end in all is seen.
kill_web_process() {
    local pid
    pid=$(web_process)
    [ -n "$pid" ] || fail "no web process"
    kill -9 "$pid"
    wait_for 10 "end $1 of the web process" process_ended "$1"
}
dialogs() { ctl dialogs; }
no_dialog() { [ "$(dialogs)" = "none" ]; }
QUESTION="Bu sayfa bir form gönderilerek açıldı. Form yeniden gönderilsin mi?"
asked() { [ "$(dialogs)" = "$QUESTION|Vazgeç,Yeniden gönder|$1" ]; }

start_on_panel
ORIGIN="http://127.0.0.1:$P"
post_form
[ "$(posts)" -eq 1 ] || fail "the form reached the server $(posts) times"

# The web process ends once: the page comes back by its address, with no
# form.
kill_web_process 1
wait_for 20 "the page again after one end" on_posted_page
ctl "call window.__marker = 1" >/dev/null
[ "$(posts)" -eq 1 ] || fail "one end: the form reached the server $(posts) times"
[ "$(gets)" -eq 1 ] || fail "one end: the page's address was asked for $(gets) times"
pass "one end of the web process: the page comes back by its address, the form is not sent again"

# It ends three more times: twice more the page comes back, then the
# window stops. The form still reached the server once.
for n in 2 3; do
    kill_web_process "$n"
    wait_for 20 "the page again after end $n" on_posted_page
    ctl "call window.__marker = 1" >/dev/null
done
kill_web_process 4
wait_for 20 "the stopped page" page_is 'document.querySelector("h1").textContent' '"Sayfa beklenmedik biçimde kapandı."'
[ "$(posts)" -eq 1 ] || fail "four ends: the form reached the server $(posts) times"
pass "four ends of the web process: the form reached the server once"
page_is 'getComputedStyle(document.body).backgroundColor' '"rgb(15, 15, 20)"' ||
    fail "the stopped page is not dark: $(page 'getComputedStyle(document.body).backgroundColor')"
pass "the stopped page follows the dark desktop"

# F5 and Ctrl+R on such a page ask first. Esc, "Vazgeç" and closing the
# question leave the page as it is; "Yeniden gönder" sends the form again.
wid=$(main_window)
xdotool windowactivate --sync "$wid" 2>/dev/null || true
xdotool key F5
wait_for 20 "the panel again from the stopped page" page_is 'location.href' "\"$PANEL\""
post_form
[ "$(posts)" -eq 2 ] || fail "the second form reached the server $(posts) times"
before_gets=$(gets)
for way in Escape Return close; do
    xdotool windowactivate --sync "$wid" 2>/dev/null || true
    xdotool key F5
    wait_for 10 "$way: the question" asked "Vazgeç"
    case $way in
        close)
            question=$(xdotool getactivewindow)
            [ "$question" != "$wid" ] || fail "the question does not have the focus"
            wmctrl -i -c "$question"
            ;;
        *) xdotool key "$way" ;;
    esac
    wait_for 10 "$way: the question gone" no_dialog
    sleep 1
    [ "$(posts)" -eq 2 ] && [ "$(gets)" -eq "$before_gets" ] ||
        fail "$way: the page was loaded again ($(posts) posts, $(gets) gets)"
    page_is 'typeof window.__marker' '"number"' || fail "$way: the page was replaced"
    pass "F5, then $way on the question: the page stays as it is, nothing is sent"
done
xdotool windowactivate --sync "$wid" 2>/dev/null || true
xdotool key ctrl+r
wait_for 10 "ctrl+r: the question" asked "Vazgeç"
xdotool key Tab
wait_for 5 "the focus on Yeniden gönder" asked "Yeniden gönder"
xdotool key space
wait_for 10 "the form sent again" posts_are 3
wait_for 10 "the page answered again" on_posted_page
no_dialog || fail "the question stays: $(dialogs)"
pass "Ctrl+R, then \"Yeniden gönder\": the form is sent once more"
