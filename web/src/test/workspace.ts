// People, clients and projects of the mirrored workspace for interface tests, with every field
// filled in.
import type { Client, Person, Project } from "../generated/commands";

/** An active internal person with no picture or job title. */
export function person(id: string, name: string, email: string | null, extra: Partial<Person> = {}): Person {
  return { id, side: "internal", name, email, image: null, jobTitle: null, role: null, active: true, ...extra };
}

/** A project still running; with `client` its client's, else one without a client. */
export function project(id: string, title: string, client: Client | null = null, extra: Partial<Project> = {}): Project {
  return {
    id,
    clientId: client?.id ?? "",
    title,
    context: null,
    startDate: null,
    endDate: null,
    done: false,
    role: null,
    people: [],
    client,
    ...extra,
  };
}

export function client(id: string, name: string): Client {
  return { id, name, logo: null, context: null, city: null, state: null, active: true };
}
