// One part of a language's text table, cut out of src/i18n/locales/<code>.json at build time.
declare module "virtual:texts/*" {
  const table: Record<string, unknown>;
  export default table;
}
