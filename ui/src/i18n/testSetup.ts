// Unit tests: every table is known before any lookup is made.
import { registerTables } from "./index";
import { TABLES } from "./tables";

registerTables(TABLES);
