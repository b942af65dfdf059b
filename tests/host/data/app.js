import { mark } from "./kit/mark.js";
mark("module loaded");
