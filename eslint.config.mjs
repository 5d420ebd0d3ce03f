// The JavaScript linter's rules for the page, the module, their build tools and
// tests: `npx eslint --max-warnings 0` from the clone's root (the web_lint test).
import js from '@eslint/js';
import globals from 'globals';

export default [
  { ignores: ['build/**', 'obj-*/**', 'node_modules/**', 'python/**', 'debian/**'] },
  js.configs.recommended,
  {
    languageOptions: { ecmaVersion: 2022, sourceType: 'module' },
    linterOptions: { reportUnusedDisableDirectives: 'error' },
    rules: {
      'no-unused-vars': ['error', { args: 'after-used', caughtErrors: 'none' }],
      eqeqeq: 'error',
      'no-var': 'error',
      'prefer-const': 'error',
      'no-shadow': 'error',
      'no-implicit-globals': 'error',
      'no-promise-executor-return': 'error',
      'require-atomic-updates': 'off',
    },
  },
  // The page: a browser script once joined, given the worker's source and the module's bytes by the build.
  { files: ['web/page.js', 'web/zip_writer.js', 'web/frame_names.js'],
    languageOptions: { globals: { ...globals.browser, kWorkerSource: 'readonly', kWasmBase64: 'readonly' } } },
  { files: ['web/develop_worker.js', 'web/crc32.js'], languageOptions: { globals: globals.worker } },
  // The module runs in browsers, workers and Node.
  { files: ['web/zuvaimg.mjs'], languageOptions: { globals: { ...globals.browser, ...globals.node } } },
  { files: ['web/tools/**', 'tests/**', 'bench/**', 'eslint.config.mjs'], languageOptions: { globals: globals.node } },
];
