#!/usr/bin/env bash
# A refused navigation of the top document by its own link or form leaves
# the panel's requests that are under way alone: a plain fetch and a
# keepalive fetch in flight across a refused link (plain, around a span, in
# an open shadow root), a mailto: link and a form both settle with the
# server's answer, and the address is handed to the system once. One that
# the page's own script starts is refused and handed over once too, and the
# document stays.
source "$(dirname "$0")/lib.sh"
under_display

install_recorder
start_on_panel
CLOSED="http://localhost:$(free_port)"

# in_flight OPTIONS ACTION: starts a slow fetch of the panel with OPTIONS,
# runs the page script ACTION while it is under way, and prints how the
# fetch settled.
in_flight() {
    ctl "call window.__settled = fetch('/late?delay=2.5', {$1}).then(r => r.text()).then(t => 'answer: ' + t, e => 'failed: ' + e); await new Promise(r => setTimeout(r, 300)); $2" >/dev/null
    ctl "call return await Promise.race([window.__settled, new Promise(r => setTimeout(() => r('pending'), 5000))])"
}

# Control: with no navigation both fetches get the server's answer, so the
# check can tell an answer from a failure.
for options in "" "keepalive: true"; do
    got=$(in_flight "$options" "")
    [ "$got" = '"answer: late answer"' ] || fail "control ($options): $got"
done

n=0
for options in "" "keepalive: true"; do
    for way in link span-link shadow-link mailto form assignment late-assignment; do
        n=$((n + 1))
        case $way in
            link) target="$CLOSED/link-$n" action="const a = document.createElement('a'); a.href = '$target'; document.body.append(a); a.click(); a.remove()" ;;
            span-link) target="$CLOSED/span-link-$n" action="const a = document.createElement('a'); a.href = '$target'; const s = document.createElement('span'); a.append(s); document.body.append(a); s.click(); a.remove()" ;;
            shadow-link) target="$CLOSED/shadow-link-$n" action="const h = document.createElement('div'); const r = h.attachShadow({mode: 'open'}); r.innerHTML = '<a href=\"$target\">x</a>'; document.body.append(h); r.firstChild.click(); h.remove()" ;;
            mailto) target="mailto:destek-$n@tolvane.example" action="const a = document.createElement('a'); a.href = '$target'; document.body.append(a); a.click(); a.remove()" ;;
            form) target="$CLOSED/form-$n?q=1" action="const f = document.createElement('form'); f.action = '$CLOSED/form-$n'; f.innerHTML = '<input name=q value=1><button>go</button>'; document.body.append(f); f.querySelector('button').click(); f.remove()" ;;
            # A button's handler (user gestures are forced on the test channel).
            assignment) target="$CLOSED/assigned-$n" action="const b = document.createElement('button'); b.onclick = () => { location.href = '$target' }; document.body.append(b); b.click(); b.remove()" ;;
            # Past the time the engine carries a gesture over to a timer.
            late-assignment) target="$CLOSED/assigned-$n" action="setTimeout(() => { location.href = '$target' }, 1100)" ;;
        esac
        got=$(in_flight "$options" "$action")
        # Nothing proves a script's navigation to be the top document's
        # (a frame's looks the same), so the engine stops the requests then.
        case $way in
            assignment | late-assignment) ;;
            *) [ "$got" = '"answer: late answer"' ] || fail "a refused $way during a fetch ($options): $got" ;;
        esac
        wait_for 10 "the hand-over of the $way" recorded "$target"
        page_is 'window.__marker' 1 || fail "a refused $way: the panel's document was replaced"
        page_is 'location.href' "\"$PANEL\"" || fail "a refused $way: the page went to $(page location.href)"
    done
done
[ "$(wc -l <"$RECORDER_LOG")" -eq "$n" ] || fail "hand-overs: $(cat "$RECORDER_LOG")"
pass "refused links, forms and mailto: links leave the panel's requests in flight alone; script navigations are handed over once"

# Iframes are not restricted by this: a frame that a button's handler makes
# (in the same event, under its gesture) loads an address the guard would
# refuse for the top document, and nothing is handed over.
start_probe
ctl "call window.__frames = []; addEventListener('message', e => __frames.push(e.data))" >/dev/null
ctl "call const b = document.createElement('button'); b.onclick = () => { const f = document.createElement('iframe'); f.name = 'f'; f.src = '$PROBE/made-by-click'; document.body.append(f) }; document.body.append(b); b.click(); b.remove()" >/dev/null
wait_for 10 "the iframe on the probe" page_is "__frames.at(-1)" "\"$PROBE/made-by-click\""
# Beside the frame, the top document's own refused link still leaves the
# requests under way alone; a link of the top document that targets the
# frame still loads there.
for options in "" "keepalive: true"; do
    n=$((n + 1))
    target="$CLOSED/beside-frame-$n"
    got=$(in_flight "$options" "const a = document.createElement('a'); a.href = '$target'; document.body.append(a); a.click(); a.remove()")
    [ "$got" = '"answer: late answer"' ] || fail "a refused link beside a frame ($options): $got"
    wait_for 10 "the hand-over beside the frame" recorded "$target"
done
# A form of the top document sent by its button, to the document itself.
n=$((n + 1))
target="$CLOSED/form-beside-frame-$n"
got=$(in_flight "" "const f = document.createElement('form'); f.method = 'post'; f.action = '$target'; const b = document.createElement('button'); f.append(b); document.body.append(f); b.click(); f.remove()")
[ "$got" = '"answer: late answer"' ] || fail "a refused form beside a frame: $got"
wait_for 10 "the hand-over of the form beside the frame" recorded "$target"
link "$PROBE/into-frame" f
wait_for 10 "the frame on the probe again" page_is "__frames.at(-1)" "\"$PROBE/into-frame\""
# A form of the top document that targets the frame sends it there.
ctl "call const f = document.createElement('form'); f.action = '$PROBE/form-into-frame'; f.target = 'f'; const b = document.createElement('button'); f.append(b); document.body.append(f); b.click(); f.remove()" >/dev/null
wait_for 10 "the form in the frame" page_is "__frames.at(-1)" "\"$PROBE/form-into-frame?\""
# The page's own script beside a frame: still refused and handed over.
ctl "call setTimeout(() => { location.href = '$CLOSED/assigned-beside-frame' }, 1100)" >/dev/null
wait_for 10 "the hand-over of the assignment beside the frame" recorded "$CLOSED/assigned-beside-frame"
page_is 'window.__marker' 1 || fail "beside a frame: the panel's document was replaced"
[ "$(wc -l <"$RECORDER_LOG")" -eq "$((n + 1))" ] || fail "hand-overs beside a frame: $(cat "$RECORDER_LOG")"
pass "a frame made in the same event loads, and the top document's refused links and forms beside it leave its requests alone"
