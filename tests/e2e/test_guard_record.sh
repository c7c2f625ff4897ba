#!/usr/bin/env bash
# What the top document's last click or form says is no proof of who
# navigates: a link whose click the engine sends into a frame (an empty
# target under a <base> naming the frame; an SVG <base> ahead of the HTML
# one), a link in editable content that the engine does not follow, and the
# user's own form beside a cross-origin frame whose child navigates to the
# form's action with a query of its own: each time the frame loads what it
# goes to and nothing of it is handed to the system, while the top
# document's own click, made for real, is handed over exactly once and the
# page stays. Last, eight real clicks on refused links of the top document,
# while frames flood the program with hundreds of refused navigations, are
# each handed over exactly once.
source "$(dirname "$0")/lib.sh"
under_display
start_among_frames

# A new panel document: __said keeps what frames tell it, __place(el) puts
# an element to click over the page's top left. Sets HREF.
fresh_panel() {
    ctl "call window.__old = 1; location.replace('$PANEL')" >/dev/null
    wait_for 20 "a fresh panel" page_is 'typeof window.__old + location.href' "\"undefined$PANEL\""
    HREF=$(ctl "call window.__marker = 1; window.__said = []; addEventListener('message', e => __said.push(String(e.data))); window.__place = el => { el.style.cssText = 'position:fixed;left:0;top:0;width:300px;height:200px;display:block;z-index:2147483647;background:#ddd'; document.body.append(el); return el }; return location.href")
    : >"$RECORDER_LOG"
}
# with_frame: an iframe named "f" on the panel's origin.
with_frame() {
    ctl "call const f = document.createElement('iframe'); f.name = 'f'; f.id = 'frame'; f.src = '/frame'; f.style.cssText = 'position:fixed;right:0;bottom:0'; document.body.append(f)" >/dev/null
    wait_for 10 "the frame" said "$ORIGIN/frame"
}
said() { page_is "__said.includes('$1')" true; }
probed() { grep -q "^REQUEST $1 " "$PROBE_LOG"; }
stays() {
    page_is 'window.__marker' 1 || fail "the top document was replaced ($(ctl uri))"
    page_is 'location.href' "$HREF" || fail "the page went to $(page location.href)"
}
# frame_loaded PATH: the frame's request reached the probe and the frame
# shows the answer.
frame_loaded() {
    within 10 probed "GET $1" ||
        fail "the frame's request did not reach the probe; handed over: $(tr '\n' ' ' <"$RECORDER_LOG")"
    wait_for 10 "the frame showing $1" said "$PROBE$1"
}
# handed_over_once URL: URL, and nothing else, was handed to the system,
# once; the page stayed.
handed_over_once() {
    wait_for 10 "the hand-over of $1" recorded "$1"
    sleep 0.3  # a second hand-over would have come by now
    [ "$(cat "$RECORDER_LOG")" = "$1" ] || fail "handed over: $(tr '\n' ' ' <"$RECORDER_LOG")"
    stays
    : >"$RECORDER_LOG"
}
# own_click NAME TARGET: the top document's own link to a refused address,
# with that target attribute, clicked for real: handed over once.
own_click() {
    ctl "call document.getElementById('own')?.remove(); const a = document.createElement('a'); a.id = 'own'; a.href = '$CLOSED/$1'; a.setAttribute('target', '$2'); a.textContent = 'own'; __place(a)" >/dev/null
    real_click own
    handed_over_once "$CLOSED/$1"
}


# A link with an empty target under <base target=f>: the engine takes the
# base's target and loads the link in the frame.
empty_target_under_base() {
    fresh_panel
    with_frame
    ctl "call const b = document.createElement('base'); b.target = 'f'; document.head.append(b); const a = document.createElement('a'); a.id = 'link'; a.setAttribute('target', ''); a.href = '$PROBE/empty-target'; __place(a)" >/dev/null
    real_click link
    frame_loaded /empty-target
    stays
    own_click own-under-base _self
}
check "a link with an empty target under a base naming the frame loads there, nothing handed over" empty_target_under_base

# An SVG <base target=_self> ahead of the HTML <base target=f>: only the
# HTML one counts, so a link without a target loads in the frame.
svg_base_first() {
    fresh_panel
    with_frame
    ctl "call const ns = 'http://www.w3.org/2000/svg'; const svg = document.createElementNS(ns, 'svg'); const sb = document.createElementNS(ns, 'base'); sb.setAttribute('target', '_self'); svg.append(sb); document.head.prepend(svg); const b = document.createElement('base'); b.target = 'f'; document.head.append(b); const a = document.createElement('a'); a.id = 'link'; a.href = '$PROBE/svg-base'; __place(a)" >/dev/null
    real_click link
    frame_loaded /svg-base
    stays
    own_click own-beside-svg-base _top
}
check "an SVG base ahead of the HTML base: the link loads in the frame, nothing handed over" svg_base_first

# A click on a link in editable content, which the engine does not follow;
# the frame then goes to the same address.
editable_link() {
    fresh_panel
    with_frame
    ctl "call const d = document.createElement('div'); d.contentEditable = 'true'; const a = document.createElement('a'); a.id = 'link'; a.href = '$PROBE/editable'; a.textContent = 'editable'; a.style.cssText = 'display:block;width:100%;height:100%'; d.append(a); __place(d)" >/dev/null
    real_click link
    ctl "call document.getElementById('frame').contentWindow.location.href = '$PROBE/editable'" >/dev/null
    frame_loaded /editable
    stays
    own_click own-beside-editable ""
}
check "after a click on an editable link, a frame going to its address loads it, nothing handed over" editable_link

# The user's form (GET or POST) targeting the top document, clicked for
# real; just after the click, the child of a cross-origin frame goes to the
# form's action with a query of its own. The child loads it; exactly the
# form's own address is handed over, once, and nothing of the form reaches
# the refused host.
form_beside_child() {
    local method=$1 action="$PROBE/form-$1"
    fresh_panel
    ctl "call const x = document.createElement('iframe'); x.id = 'cross'; x.src = 'http://localhost:$P/html?body=' + encodeURIComponent('<iframe src=\"$ORIGIN/frame\"></iframe>'); x.style.cssText = 'position:fixed;right:0;bottom:0'; const loaded = new Promise(r => x.onload = r); document.body.append(x); await loaded; return true" >/dev/null
    ctl "call const f = document.createElement('form'); f.method = '$method'; f.action = '$action'; const i = document.createElement('input'); i.name = 'q'; i.value = 'v'; const b = document.createElement('button'); b.id = 'send'; b.textContent = 'send'; b.style.cssText = 'width:100%;height:100%'; f.append(i, b); __place(f); addEventListener('submit', () => { document.getElementById('cross').contentWindow[0].location.href = '$action?child=1' })" >/dev/null
    real_click send
    if [ "$method" = get ]; then handed_over_once "$action?q=v"; else handed_over_once "$action"; fi
    wait_for 10 "the child frame's request at the probe" probed "GET /form-$method?child=1"
    ! probed "GET /form-$method?q=v" || fail "the form's request reached the refused host"
    ! probed "POST /form-$method" || fail "the form's request reached the refused host"
}
check "a GET form beside a cross-origin frame's child going to its action: the child loads, the form is handed over once" form_beside_child get
check "a POST form beside a cross-origin frame's child going to its action: the child loads, the form is handed over once" form_beside_child post

# Control: an empty target and no base is the top document's own.
empty_target_no_base() {
    fresh_panel
    with_frame
    own_click own-empty-target ""
    ! probed "GET /own-empty-target" || fail "the refused link reached the probe"
}
check "a link with an empty target and no base is the top document's: handed over once" empty_target_no_base

# The flood: four frames (one in a closed shadow root) each go to a refused
# address every 20 ms, at most 225 times; the refused host answers "204 No
# Content", so each stays on its document. Meanwhile eight real clicks on
# refused links of the top document, each to an address of its own.
made_at_least() { [ "$(page '__made()')" -ge "$1" ]; }
flood() {
    fresh_panel
    ctl "call window.__flood = []; for (let k = 0; k < 4; k++) { const f = document.createElement('iframe'); f.src = '/html?body=' + encodeURIComponent('<script>window.__made = 0; window.__go = async () => { while (!window.__stop && __made < 225) { location.href = \"$PROBE/204-flood-' + k + '-\" + __made; __made++; await new Promise(r => setTimeout(r, 20)); } }</' + 'script>'); f.style.cssText = 'width:80px;height:60px'; const loaded = new Promise(r => f.onload = r); if (k === 3) { const host = document.createElement('div'); host.attachShadow({mode: 'closed'}).append(f); document.body.append(host); } else document.body.append(f); await loaded; __flood.push(f); } window.__made = () => __flood.reduce((n, f) => n + f.contentWindow.__made, 0); __flood.forEach(f => f.contentWindow.__go()); return true" >/dev/null
    local i clicks=()
    for i in 1 2 3 4 5 6 7 8; do
        ctl "call document.getElementById('own')?.remove(); const a = document.createElement('a'); a.id = 'own'; a.href = '$PROBE/click-$i'; a.textContent = 'own'; __place(a)" >/dev/null
        real_click own
        wait_for 10 "the hand-over of click $i" recorded "$PROBE/click-$i"
        clicks+=("$PROBE/click-$i")
    done
    local during
    during=$(page '__made()')
    wait_for 20 "500 refused navigations of the frames" made_at_least 500
    ctl "call __flood.forEach(f => f.contentWindow.__stop = true)" >/dev/null
    local made sent
    made=$(page '__made()')
    sleep 1  # the last hand-over, if any, has come by now
    sent=$(grep -c '^REQUEST GET /204-flood-' "$PROBE_LOG" || true)
    echo "note: $during refused navigations of the frames during the clicks, $made in all, $sent reached the refused host"
    [ "$(sort "$RECORDER_LOG")" = "$(printf '%s\n' "${clicks[@]}" | sort)" ] ||
        fail "handed over: $(tr '\n' ' ' <"$RECORDER_LOG")"
    stays
    [ "$during" -ge 100 ] || fail "only $during navigations of the frames during the clicks"
    [ "$during" -lt 900 ] || fail "the frames' navigations ended before the last click"
    [ "$made" -le 900 ] || fail "$made navigations of the frames"
    [ "$sent" -ge $((made / 2)) ] || fail "only $sent of $made navigations of the frames reached the refused host"
    ! grep -q '^REQUEST GET /click-' "$PROBE_LOG" || fail "a clicked link reached the refused host"
}
check "eight real clicks on refused links during a flood of the frames' refused navigations: each handed over once" flood

rows_done
