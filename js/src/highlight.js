// Code highlighting with highlight.js grammars, run inside the client's script
// engine. highlight() answers a flat token list, one token per line:
// "<start> <length> <class>", positions in UTF-16 units of the input.
import hljs from 'highlight.js/lib/common';
import dart from 'highlight.js/lib/languages/dart';

hljs.registerLanguage('dart', dart);
hljs.configure({ ignoreUnescapedHTML: true });

export function supportsLanguage(name) {
  return !!hljs.getLanguage(String(name));
}

// Pre-order walk: an enclosing scope comes before the scopes inside it, so a
// reader applying the tokens in order ends with the innermost class on top.
function collect(node, state) {
  if (typeof node === 'string') {
    state.pos += node.length;
    return;
  }
  const start = state.pos;
  // Embedded languages ("language:css") are no class of their own.
  const scope = node.scope && !String(node.scope).startsWith('language:') ? String(node.scope).split('.')[0] : '';
  const slot = scope ? state.out.length : -1;
  if (scope) state.out.push('');
  const children = node.children || [];
  for (let i = 0; i < children.length; ++i) collect(children[i], state);
  if (scope) {
    if (state.pos > start) state.out[slot] = start + ' ' + (state.pos - start) + ' ' + scope;
  }
}

export function highlight(code, language) {
  code = String(code);
  language = String(language);
  if (!hljs.getLanguage(language)) throw new Error('unknown language: ' + language);
  const result = hljs.highlight(code, { language: language, ignoreIllegals: true });
  if (result.errorRaised) throw result.errorRaised;
  const state = { pos: 0, out: [] };
  collect(result._emitter.rootNode, state);
  if (state.pos !== code.length) throw new Error('token tree does not cover the input');
  return state.out.filter((line) => line.length > 0).join('\n');
}
