// Runs in the program's own script world of each top document, where the
// page can change nothing: its prototypes, globals and listeners are this
// world's own. It keeps the last activation of one of the top document's
// own links or forms that navigates the top document itself, and evaluates
// to the function the web-process extension calls when the program asks
// whether a refused navigation to an address is the top document's.
//
// The answer is yes only when such an activation was just made for exactly
// that address: the engine does not say which frame navigates, and a frame
// (in a shadow tree, an <object>, a frame removed as it navigates) must never
// be taken for the top document. Anything the record cannot be sure of (a
// link inside a custom element, a form whose entries it cannot rebuild, text
// beyond ASCII in another encoding than UTF-8) makes no record: the program
// then takes its slower path, which still refuses the top document's
// navigation.
(() => {
  'use strict';
  const MAX_AGE_MS = 2000;
  const HTML = 'http://www.w3.org/1999/xhtml';
  // Read through this world's prototypes: a form's named controls shadow its
  // properties and even its methods ("action", "getAttribute") for anyone
  // who asks the form itself, and so do the document's named elements
  // (<img name="URL">) for the document's.
  const getter = (type, name) => Object.getOwnPropertyDescriptor(type.prototype, name).get;
  const doc = (name) => getter(Document, name).call(document);
  const baseURI = getter(Node, 'baseURI');
  const byTagName = Document.prototype.getElementsByTagName;
  const getAttribute = Element.prototype.getAttribute;
  const hasAttribute = Element.prototype.hasAttribute;
  const localName = getter(Element, 'localName');
  const namespaceURI = getter(Element, 'namespaceURI');
  const isContentEditable = getter(HTMLElement, 'isContentEditable');
  const formElements = getter(HTMLFormElement, 'elements');
  const anchorHref = getter(HTMLAnchorElement, 'href');
  const areaHref = getter(HTMLAreaElement, 'href');
  const isConnected = getter(Node, 'isConnected');
  const getRootNode = Node.prototype.getRootNode;
  const matches = Element.prototype.matches;
  const closest = Element.prototype.closest;

  const attribute = (element, name) =>
    hasAttribute.call(element, name) ? getAttribute.call(element, name) : null;
  const isHtml = (node, ...names) =>
    node instanceof Element && namespaceURI.call(node) === HTML && names.includes(localName.call(node));
  const selfTarget = (name) => ['', '_self', '_top', '_parent'].includes(name.toLowerCase());

  // The first HTML <base> with a target, as the engine finds it: an SVG
  // element named base does not count.
  const baseTarget = () => {
    for (const base of byTagName.call(document, 'base')) {
      if (isHtml(base, 'base') && hasAttribute.call(base, 'target')) return getAttribute.call(base, 'target');
    }
    return null;
  };
  // Whether a navigation with this target attribute (null when absent)
  // stays in the document itself. An empty or missing one leaves the choice
  // to <base target>, which the engine also reads for an empty one.
  const targetsSelf = (target) => {
    if (target !== null && target !== '') return selfTarget(target);
    const base = baseTarget();
    return base === null || selfTarget(base);
  };

  // Between the element clicked and the link, nothing may act on the click
  // itself (a button, a label, a nested link) or hide a tree of its own that
  // could (a custom element with a closed shadow root).
  const ACTIVE = ['a', 'area', 'button', 'input', 'label', 'select', 'textarea', 'summary', 'details',
    'option', 'optgroup', 'video', 'audio', 'iframe', 'frame', 'object', 'embed'];
  const clickedLink = (event) => {
    if (event.button !== 0 || event.ctrlKey || event.shiftKey || event.metaKey || event.altKey) return null;
    for (const node of event.composedPath()) {
      if (!(node instanceof Element)) continue;
      if (namespaceURI.call(node) !== HTML) {
        if (localName.call(node) === 'a') return null;  // an SVG link is its own
        continue;
      }
      const name = localName.call(node);
      if ((name === 'a' || name === 'area') && hasAttribute.call(node, 'href')) return node;
      if (ACTIVE.includes(name) || name.includes('-')) return null;
      if (isContentEditable.call(node)) return null;
    }
    return null;
  };

  // A link's address as the engine will ask for it, or null when the link
  // does not navigate the document itself. The engine follows a link that
  // the page removed as it was clicked, so this one may be gone too.
  const linkAddress = (link) => {
    if (!targetsSelf(attribute(link, 'target'))) return null;
    return isHtml(link, 'a') ? anchorHref.call(link) : areaHref.call(link);
  };

  // The form's data as the engine sends it in a GET form's address, or null
  // where it cannot be rebuilt here exactly (files, image buttons, custom
  // controls, a "dirname" or "_charset_" field).
  const formQuery = (form, submitter) => {
    const pairs = [];
    const newlines = (text) => text.replace(/\r\n|\r|\n/g, '\r\n');
    for (const control of formElements.call(form)) {
      const name = localName.call(control);
      if (name.includes('-') || name === 'object') return null;
      if (!['input', 'button', 'select', 'textarea'].includes(name)) continue;
      if (closest.call(control, 'datalist') || matches.call(control, ':disabled')) continue;
      const type = name === 'input' || name === 'button' ? control.type : name;
      const isButton = name === 'button' || ['submit', 'image', 'reset', 'button'].includes(type);
      if (isButton && control !== submitter) continue;
      if (type === 'image' || type === 'file' || hasAttribute.call(control, 'dirname')) return null;
      const field = attribute(control, 'name');
      if (field === null || field === '') continue;
      if (field.toLowerCase() === '_charset_') return null;
      if (name === 'select') {
        for (const option of control.options) {
          if (option.selected && !option.disabled) pairs.push([field, option.value]);
        }
      } else if (type === 'checkbox' || type === 'radio') {
        if (control.checked) pairs.push([field, attribute(control, 'value') ?? 'on']);
      } else {
        pairs.push([field, control.value]);
      }
    }
    return new URLSearchParams(pairs.map(([n, v]) => [newlines(n), newlines(v)])).toString();
  };

  // A form's address as the engine will ask for it, or null when the form
  // does not navigate the document itself or its address cannot be known.
  const formAddress = (form, submitter) => {
    const fromSubmitter = (own, formName) =>
      submitter && hasAttribute.call(submitter, own) ? getAttribute.call(submitter, own) : attribute(form, formName);
    const method = (fromSubmitter('formmethod', 'method') ?? 'get').toLowerCase();
    if (method === 'dialog') return null;
    if (!targetsSelf(fromSubmitter('formtarget', 'target'))) return null;
    let action;
    try {
      action = new URL(fromSubmitter('formaction', 'action') || doc('URL'), baseURI.call(document));
    } catch (_) {
      return null;
    }
    if (action.protocol !== 'http:' && action.protocol !== 'https:') return null;
    if (method === 'post') return action.href;
    const query = formQuery(form, submitter);
    if (query === null) return null;
    // Written as UTF-8 here: another encoding (the document's, or the
    // form's accept-charset) gives the same bytes only for ASCII text.
    const charset = attribute(form, 'accept-charset');
    const utf8 = doc('characterSet') === 'UTF-8' && (charset === null || charset.trim() === '');
    if (!utf8 && /%[89A-F]/.test(query)) return null;
    // The action's own query gives way to the form's data; its fragment
    // stays.
    const fragment = action.hash;
    action.hash = '';
    action.search = '';
    return action.href + '?' + query + fragment;
  };

  // The last activation: what it was and when. The address is read only
  // when asked, after the engine has read it for its own navigation.
  let last = null;
  // The engine does not follow a link in content being edited.
  addEventListener('click', (event) => {
    const link = clickedLink(event);
    const live = link && !isContentEditable.call(link) && doc('designMode') !== 'on';
    last = live ? { event, time: performance.now(), address: () => linkAddress(link) } : null;
  }, true);
  // A submit event that reaches the window is one of a form of the
  // document's own tree: it does not leave a shadow tree.
  addEventListener('submit', (event) => {
    const form = event.target;
    const submitter = event.submitter;
    last = isHtml(form, 'form') && isConnected.call(form) && getRootNode.call(form) === document
      ? { event, time: performance.now(), address: () => formAddress(form, submitter) }
      : null;
  }, true);

  // Whether the navigation to `url` is the top document's own. A question
  // that does not match leaves the record for the navigation it was made
  // for; one that matches takes it.
  return (url) => {
    if (last === null || last.event.defaultPrevented || performance.now() - last.time >= MAX_AGE_MS) return false;
    let address = null;
    try {
      address = last.address();
    } catch (_) {
      return false;
    }
    if (address === null || address !== url) return false;
    last = null;
    return true;
  };
})()
