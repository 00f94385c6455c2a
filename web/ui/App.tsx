import { Navigate, Route, Routes } from "react-router-dom";

// The route table. Screens arrive with their own features; until then each route shows a plain frame.
function Placeholder({ name }: { name: string }) {
  return (
    <main className="tv-page" data-route={name}>
      <h1>Torvel Vuredizar AI</h1>
    </main>
  );
}

export function App() {
  return (
    <Routes>
      <Route path="/" element={<Placeholder name="signin" />} />
      <Route path="/auth/callback" element={<Placeholder name="signin" />} />
      <Route path="/dashboard" element={<Placeholder name="dashboard" />} />
      <Route path="/session/:id" element={<Placeholder name="session" />} />
      <Route path="/session/:id/mobile" element={<Placeholder name="mobile" />} />
      <Route path="/guide" element={<Placeholder name="guide" />} />
      <Route path="/panel/:id" element={<Placeholder name="panel" />} />
      <Route path="*" element={<Navigate to="/" replace />} />
    </Routes>
  );
}
