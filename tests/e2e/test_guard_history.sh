#!/usr/bin/env bash
# A refused address stays refused while the page's own address moves: the
# top document follows a link or a form to a panel address that answers
# late with a redirect to a refused plain-http host, and meanwhile the page
# changes its address through the History API, as any single-page router
# does. Nothing, not even the form's body, reaches the refused host; the
# address is handed to the system once. The refused host is a plain-http
# one on the network (not loopback), whose requests carry no fetch metadata.
source "$(dirname "$0")/lib.sh"
in_private_network
under_display

install_recorder
start_on_panel
start_probe "$PRIVATE_ADDR"

served() { grep -qF "\"$1" "$TEST_HOME/server.log"; }
fresh_panel() {
    ctl "call location.replace('$PANEL')" >/dev/null
    wait_for 20 "a fresh panel" page_is 'typeof window.__marker + location.href' "\"undefined$PANEL\""
    ctl "call window.__marker = 1" >/dev/null
}
post_form() {
    ctl "call const f = document.createElement('form'); f.method = 'post'; f.action = '$1'; const i = document.createElement('input'); i.name = 'card'; i.value = '4111111111111111'; f.append(i); document.body.append(f); f.submit(); f.remove()" >/dev/null
}

# Control: the slow redirect does bring a request of the panel to the
# probe when no navigation of the top document is refused.
ctl "call fetch('/redirect?delay=0.2&to=$PROBE/control', {mode: 'no-cors'}).catch(() => {})" >/dev/null
wait_for 10 "the control request at the probe" grep -q '^REQUEST GET /control' "$PROBE_LOG"
: >"$PROBE_LOG"

n=0
for move in "history.pushState(null, '', '/moved')" "history.replaceState(null, '', '/moved')" "history.back()"; do
    for way in "link 302" "post 307" "post 308"; do
        n=$((n + 1))
        fresh_panel
        [[ $move == history.back* ]] && ctl "call history.pushState(null, '', '/pushed')" >/dev/null
        target="$PROBE/refused-$n"
        via="/redirect?delay=1&status=${way#* }&to=$target"
        case $way in
            link*) link "$via" ;;
            post*) post_form "$via" ;;
        esac
        ctl "call setTimeout(() => $move, 300)" >/dev/null
        wait_for 10 "the hand-over ($way, $move)" recorded "$target"
        sleep 0.5  # a request that got through would have arrived by now
        [ "$(probe_requests)" -eq 0 ] || fail "$way redirect, $move: the refused host got $(cat "$PROBE_LOG")"
        page_is 'window.__marker' 1 || fail "$way redirect, $move: the panel's document was replaced"
        [ "$(grep -cxF "$target" "$RECORDER_LOG")" -eq 1 ] || fail "$way redirect, $move: launched $(cat "$RECORDER_LOG")"
    done
done
served "POST /redirect" || fail "no form reached the panel's redirect"
pass "redirects to a refused host stay refused while the page's address moves"
