import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { defineConfig, type Plugin } from 'vite';

// The native program embeds every file of dist/ under a fixed key, and other
// code (the static splash, the update page, the native asset table) refers to
// these names, so the bundler must not invent names of its own.
const FIXED_NAMES: Record<string, string> = {
  'Poppins-Regular.ttf': 'assets/Poppins-Regular-7e65201e.ttf',
  'Poppins-Medium.ttf': 'assets/Poppins-Medium-90373e7d.ttf',
  'Poppins-SemiBold.ttf': 'assets/Poppins-SemiBold-d3bf1bda.ttf',
  'Poppins-Bold.ttf': 'assets/Poppins-Bold-98367651.ttf',
  'Quillet-logo.png': 'assets/Quillet-logo-a2a060c2.png',
};

const logoSource = fileURLToPath(new URL('./src/assets/Quillet-logo.png', import.meta.url));

// The static splash of index.html shows /logo.png: the very same bytes as the
// bundle's logo, emitted from the one source file.
function rootLogo(): Plugin {
  return {
    name: 'quillet-root-logo',
    apply: 'build',
    generateBundle() {
      this.emitFile({ type: 'asset', fileName: 'logo.png', source: readFileSync(logoSource) });
    },
  };
}

export default defineConfig({
  base: '/',
  plugins: [rootLogo()],
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
    cssCodeSplit: false,
    modulePreload: { polyfill: false },
    reportCompressedSize: false,
    rollupOptions: {
      input: 'index.html',
      output: {
        entryFileNames: 'assets/index-f6d35e10.js',
        chunkFileNames: () => {
          throw new Error('the page script must stay one bundle');
        },
        assetFileNames: (info) => {
          const name = (info.names && info.names[0]) || info.name || '';
          // All the page's styles end up in one style sheet.
          const fixed = name.endsWith('.css') ? 'assets/index-a4b66bba.css' : FIXED_NAMES[name];
          if (!fixed) throw new Error(`no fixed output name for asset ${name}`);
          return fixed;
        },
        inlineDynamicImports: true,
      },
    },
  },
});
