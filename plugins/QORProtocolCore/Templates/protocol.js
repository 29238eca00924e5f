// Form bridge of the protocol pages: fills a form from its stored form data,
// reads it back as the text to store, and makes a page read-only.
(function () {
  'use strict';
  // Stored members without a control on this page (a field dropped from the
  // template) are written back unchanged instead of being lost.
  var stored = {};
  // Stored values a control cannot hold (a choice no longer offered, a number
  // or date in another notation) stay as stored until the user changes them.
  // So does rich text: what the page shows is the cleaned form of it.
  var untaken = {};
  // The commands of the rich-text toolbar the form generator writes.
  var toolbarCommands = ['bold', 'italic', 'underline', 'strikeThrough', 'subscript', 'superscript',
    'insertUnorderedList', 'insertOrderedList', 'removeFormat'];

  function has(o, k) { return Object.prototype.hasOwnProperty.call(o, k); }
  function freeTextBox() { return document.getElementById('qor-freetext'); }
  function controls() {
    return document.querySelectorAll('input[name], select[name], textarea[name], [data-name]');
  }
  function nameOf(el) { return el.hasAttribute('data-name') ? el.getAttribute('data-name') : el.getAttribute('name'); }
  function isChecked(v) { return v === true || v === 1 || String(v).toLowerCase() === 'true' || v === '1'; }

  // Rich text is shown only as the host cleaned it (clean: member -> markup);
  // a value without a cleaned form is text. The markup is parsed in an inert
  // template element, so nothing in it runs or loads while it is parsed.
  function showRichText(el, name, value, clean) {
    if (clean && has(clean, name) && typeof clean[name] === 'string') {
      var t = document.createElement('template');
      t.innerHTML = clean[name];
      el.replaceChildren(t.content);
    } else {
      el.textContent = value == null ? '' : String(value);
    }
    keepUntaken(el, name, value);
  }

  window.setFormData = function (text, clean) {
    var box = freeTextBox();
    if (box) {  // free-text page: the text as it is
      box.value = text;
      return;
    }
    if (!text) return;
    var data = JSON.parse(text);
    if (!data || typeof data !== 'object' || Array.isArray(data)) throw new Error('form data is not a JSON object');
    stored = data;
    untaken = {};
    controls().forEach(function (el) {
      var name = nameOf(el);
      if (!has(data, name)) return;
      var v = data[name];
      if (el.type === 'checkbox') el.checked = isChecked(v);
      else if (el.hasAttribute('data-name')) showRichText(el, name, v, clean);
      else {
        var text = v == null ? '' : String(v);
        el.value = text;
        if (el.value !== text) keepUntaken(el, name, v);
      }
    });
  };

  function keepUntaken(el, name, value) {
    untaken[name] = value;
    var drop = function () { delete untaken[name]; };
    el.addEventListener('input', drop, { once: true });
    el.addEventListener('change', drop, { once: true });
  }

  window.extractFormData = function () {
    var box = freeTextBox();
    if (box) return box.value;
    var out = {};
    Object.keys(stored).forEach(function (k) { out[k] = stored[k]; });
    controls().forEach(function (el) {
      var name = nameOf(el);
      if (el.type === 'checkbox') out[name] = el.checked;
      else if (el.hasAttribute('data-name')) out[name] = has(untaken, name) ? untaken[name] : el.innerHTML;
      else out[name] = has(untaken, name) ? untaken[name] : el.value;
    });
    return JSON.stringify(out);
  };

  // The page's policy refuses inline handlers, so the toolbar buttons the
  // generator writes with onclick="execCmd('bold')" get their command here.
  function wireToolbars() {
    document.querySelectorAll('.rt-bar button[onclick]').forEach(function (b) {
      var m = /^execCmd\('([A-Za-z]+)'\)$/.exec(b.getAttribute('onclick'));
      if (!m || toolbarCommands.indexOf(m[1]) < 0) return;
      b.removeAttribute('onclick');
      // Pressed while typing, the button must not take the focus: the
      // command acts on the field's selection and typing goes on there.
      b.addEventListener('mousedown', function (e) { e.preventDefault(); });
      b.addEventListener('click', function () { document.execCommand(m[1], false, null); });
    });
  }
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', wireToolbars);
  else wireToolbars();

  window.disableAllInputs = function () {
    document.querySelectorAll('input, select, textarea, button').forEach(function (el) {
      var textLike = el.tagName === 'TEXTAREA' ||
        (el.tagName === 'INPUT' && ['checkbox', 'radio', 'button', 'submit', 'reset', 'file', 'color', 'range']
          .indexOf(el.type) < 0);
      if (textLike) el.readOnly = true; else el.disabled = true;
    });
    document.querySelectorAll('[contenteditable]').forEach(function (el) { el.setAttribute('contenteditable', 'false'); });
    document.querySelectorAll('.rt-wrap').forEach(function (el) { el.classList.add('rt-disabled'); });
  };
})();
