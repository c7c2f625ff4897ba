#!/usr/bin/env bash
# A frame is never the top document, wherever it sits and whatever it does:
# an iframe in the document's tree, in an open or a closed shadow root, in a
# shadow root declared in the served markup, an <object> or <embed> holding
# a document, and a frame inside a frame each load what they go to (an
# address the guard refuses for the top document: on their first load, by
# their own script, by a link inside them) and hand nothing to the system,
# not even a mailto: address; nor when the page removes them just as they
# start to navigate. Beside each, the top document's own refused link,
# clicked for real, is still handed over exactly once and the page stays.
source "$(dirname "$0")/lib.sh"
under_display
start_among_frames

# The page's side of each row, one line for the test channel:
#   __put(place, src): a frame of that kind showing src, appended to the
#     page; gives the node the page would remove, the window that navigates
#     and a promise of its load;
#   __src(action, name): where a frame starts so that it does that action;
#   __said: what frames told the top document.
FIXTURE=$(tr '\n' ' ' <<'JS'
window.__marker = 1;
if (!window.__said) { window.__said = []; addEventListener('message', e => __said.push(String(e.data))); }
window.__html = body => '@ORIGIN@/html?body=' + encodeURIComponent(body);
window.__put = (place, src) => {
  let node, win;
  if (place === 'object' || place === 'embed') {
    node = document.createElement(place);
    node.type = 'text/html';
    node.setAttribute(place === 'object' ? 'data' : 'src', src);
    win = () => place === 'object' ? node.contentWindow : window[window.length - 1];
  } else {
    node = document.createElement('iframe');
    node.src = place === 'nested' ? __html('<iframe src="' + src + '"></iframe>') : src;
    win = () => place === 'nested' ? node.contentWindow[0] : node.contentWindow;
  }
  const loaded = new Promise(r => node.addEventListener('load', r, {once: true}));
  if (place === 'open' || place === 'closed') {
    const host = document.createElement('div');
    host.attachShadow({mode: place}).append(node);
    document.body.append(host);
  } else {
    document.body.append(node);
  }
  return {node, win, loaded};
};
window.__src = (action, name) => {
  const to = action === 'mailto' ? 'mailto:' + name + '@tolvane.example' : '@PROBE@/frame-' + name;
  const go = action === 'link' ? 'document.getElementById("a").click()' : 'location.href = ' + JSON.stringify(to);
  if (action === 'first') return to;
  return __html('<a id=a href="' + to + '">link</a><script>setTimeout(() => { top.postMessage(' +
    JSON.stringify('navigating ' + name) + ', "*"); ' + go + ' }, 300)</' + 'script>');
};
return location.href;
JS
)
FIXTURE=${FIXTURE//@ORIGIN@/$ORIGIN}
FIXTURE=${FIXTURE//@PROBE@/$PROBE}

# fresh_page [URL]: a new top document (the panel, or URL on its origin)
# with the fixture; sets HREF to its address.
fresh_page() {
    : >"$RECORDER_LOG"
    ctl "call window.__old = 1; location.replace('${1:-$PANEL}')" >/dev/null
    wait_for 20 "a fresh page" page_is 'typeof window.__old' '"undefined"'
    HREF=$(ctl "call $FIXTURE")
}
probed() { grep -q "^REQUEST GET $1 " "$PROBE_LOG"; }
said() { page_is "__said.includes('$1')" true; }
# top_click_once NAME: the top document's own link to a refused address,
# clicked for real beside the frames, is handed over once and only it is;
# the document stays. The control that the recorder sees hand-overs.
top_click_once() {
    local to="$CLOSED/top-$1"
    ctl "call document.getElementById('top-link')?.remove(); const a = document.createElement('a'); a.id = 'top-link'; a.href = '$to'; a.textContent = 'top'; a.style.cssText = 'position:fixed;left:0;top:0;width:300px;height:200px;display:block;z-index:2147483647;background:#ddd'; document.body.append(a)" >/dev/null
    real_click top-link
    wait_for 10 "the hand-over of the top document's link" recorded "$to"
    sleep 0.3  # a second hand-over would have come by now
    [ "$(cat "$RECORDER_LOG")" = "$to" ] || fail "handed over: $(tr '\n' ' ' <"$RECORDER_LOG")"
    page_is 'window.__marker' 1 || fail "the top document was replaced ($(ctl uri))"
    page_is 'location.href' "$HREF" || fail "the page went to $(page location.href)"
}


# frame_row PLACE ACTION: a frame in PLACE does ACTION; it loads what it
# goes to, and nothing of it is handed over.
frame_row() {
    local place=$1 action=$2 name="$1-$2"
    if [ "$place" = declarative ]; then
        fresh_page
        # The served markup declares a closed shadow root holding the frame,
        # and listens for what frames say before anything else runs.
        local src
        src=$(page "__src('$action', '$name')" | tr -d '"')
        fresh_page "$(page "__html('<!doctype html><script>window.__said = []; addEventListener(\"message\", e => __said.push(String(e.data)))</' + 'script><div><template shadowrootmode=closed><iframe src=\"$src\"></iframe></template></div>')" | tr -d '"')"
    else
        fresh_page
        ctl "call __put('$place', __src('$action', '$name')); return true" >/dev/null
    fi
    if [ "$action" = mailto ]; then
        wait_for 10 "the frame's script ($name)" said "navigating $name"
        sleep 0.5  # the mailto: navigation has been judged by now
    else
        within 10 probed "/frame-$name" ||
            fail "the frame's request did not reach the probe; handed over: $(tr '\n' ' ' <"$RECORDER_LOG")"
        wait_for 10 "the frame showing the probe's page" said "$PROBE/frame-$name"
    fi
    top_click_once "$name"
}

for place in tree open closed declarative object embed nested; do
    while read -r action what; do
        check "a frame in $place $what and hands nothing over" frame_row "$place" "$action" </dev/null
    done <<'ROWS'
first loads a refused address first
script loads a refused address by its script
link loads a refused address by a link inside it
mailto goes to a mailto: address by its script
ROWS
done

# removed_row PLACE: 24 times a frame of PLACE starts to navigate (to a
# refused http address, or a mailto: one) and the page removes it 0 or 1 ms
# later: nothing is handed over. A last frame that stays shows the probe sees
# such a request.
removed_row() {
    local place=$1 rounds
    fresh_page
    rounds=$(ctl "call let n = 0; for (let i = 0; i < 24; i++) { const f = __put('$place', '$ORIGIN/frame?round=' + i); await Promise.race([f.loaded, new Promise(r => setTimeout(r, 3000))]); f.win().location.href = i % 2 ? 'mailto:gone-$place-' + i + '@tolvane.example' : '$PROBE/gone-$place-' + i; setTimeout(() => f.node.remove(), (i >> 1) % 2); await new Promise(r => setTimeout(r, 40)); n++; } return n")
    [ "$rounds" = 24 ] || fail "rounds: $rounds"
    sleep 1  # every removed frame's navigation has been judged by now
    top_click_once "removed-$place"
    ctl "call const f = __put('$place', '$ORIGIN/frame?kept'); await f.loaded; f.win().location.href = '$PROBE/kept-$place'; return true" >/dev/null
    within 10 probed "/kept-$place" ||
        fail "the kept frame's request did not reach the probe; handed over: $(tr '\n' ' ' <"$RECORDER_LOG")"
}
for place in tree open closed object embed nested; do
    check "a frame in $place removed as it navigates hands nothing over" removed_row "$place"
done

rows_done
