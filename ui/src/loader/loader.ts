// Entry of the classic loader script (no exports: it is not a module).
import { installLoader } from "./loader-core";

installLoader(document, window);
