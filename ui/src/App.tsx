// Root of the UI tree. The boot screens and the main screens are added by their own modules.
export function App() {
  return (
    <main data-screen="boot" style={{ minHeight: "100vh", background: "#000", color: "#e8e8ec", fontFamily: "system-ui, sans-serif" }}>
      <h1 style={{ margin: 0, padding: 24, fontSize: 20 }}>Pellmora</h1>
    </main>
  );
}
